// Errors, the program's own path, folders, environment, time and the machine.
#include "common/platform/plataforma.h"

#include <pwd.h>
#include <signal.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>

namespace plataforma {

int UltimoErro() { return errno; }
void DefinirUltimoErro(int codigo) { errno = codigo; }

std::string TextoSistemaErro(int codigo) {
  char buf[512];
  // The GNU strerror_r returns a pointer that may or may not be buf.
  const char* s = strerror_r(codigo, buf, sizeof buf);
  return s ? std::string(s) : std::string("Erro desconhecido");
}

void LancarErroSistema(int codigo, const std::string& what) {
  throw std::system_error(codigo, std::generic_category(), what);
}

std::string CaminhoPrograma() {
  char buf[PATH_MAX + 1];
  // readlink writes no terminator; offering it PATH_MAX bytes of a buffer one byte larger leaves
  // room for the zero at buf[n].
  ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return {};
  buf[n] = 0;
  return buf;
}

int IdProcesso() { return static_cast<int>(::getpid()); }

bool Superusuario() { return ::geteuid() == 0; }

// A zero or negative pid is turned away first, because kill would take it as a group of processes.
bool ProcessoExiste(int pid) {
  // Signal 0 only asks; another user's process answers "not permitted".
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

std::string PastaAtual() {
  char buf[PATH_MAX + 1];
  if (!getcwd(buf, sizeof buf)) return {};
  return buf;
}

bool MudarPastaAtual(const std::string& pasta) { return chdir(pasta.c_str()) == 0; }

std::string VariavelAmbiente(const std::string& nome) {
  const char* v = std::getenv(nome.c_str());
  return v ? std::string(v) : std::string();
}

bool VariavelDefinida(const std::string& nome) { return std::getenv(nome.c_str()) != nullptr; }

// Trailing slashes are dropped, so "/home/x/" gives "/home/x", while a lone "/" stays.
std::string PastaPessoal() {
  std::string h = VariavelAmbiente("HOME");
  if (h.empty()) {
    // With HOME unset or empty, the folder comes from the user database, looked up by the real
    // user id.
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) h = pw->pw_dir;
  }
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  return h;
}

std::string PastaDocumentos() {
  // The XDG user folders file names the documents folder; "$HOME/Documents" otherwise.
  std::string home = PastaPessoal();
  std::string cfg = VariavelAmbiente("XDG_CONFIG_HOME");
  if (cfg.empty()) cfg = home + "/.config";
  std::ifstream in(cfg + "/user-dirs.dirs");
  std::string linha;
  // If the file could not be opened, the loop ends at once and the default folder is returned.
  while (std::getline(in, linha)) {
    const std::string chave = "XDG_DOCUMENTS_DIR=";
    if (linha.rfind(chave, 0) != 0) continue;
    std::string v = linha.substr(chave.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // With home "/home/x", the value "$HOME/Docs" becomes "/home/x/Docs": substr(5) drops the five
    // characters of "$HOME".
    if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
    while (v.size() > 1 && v.back() == '/') v.pop_back();
    if (!v.empty()) return v;
  }
  return home + "/Documents";
}

uint32_t ContadorTicks() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // The cut to 32 bits makes the count wrap after 2^32 ms, about 49.7 days; an unsigned difference
  // of two counts stays right across one wrap.
  return static_cast<uint32_t>(ms);
}

int64_t ContadorAltaResolucao() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int64_t FrequenciaAltaResolucao() { return 1000000000LL; }

void Dormir(uint32_t milissegundos) {
  // 1500 ms become 1 s and 500000000 ns, since nanosleep refuses a nanosecond part of a full
  // second or more.
  timespec ts{static_cast<time_t>(milissegundos / 1000), static_cast<long>(milissegundos % 1000) * 1000000L};
  // An interrupted nanosleep writes the time left into ts, so the next turn sleeps only the
  // remainder.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

std::optional<std::tm> HoraLocal(int64_t segundosUnix) {
  const std::time_t t = static_cast<std::time_t>(segundosUnix);
  std::tm r{};
  if (!::localtime_r(&t, &r)) return std::nullopt;
  return r;
}

std::optional<std::tm> HoraUtc(int64_t segundosUnix) {
  const std::time_t t = static_cast<std::time_t>(segundosUnix);
  std::tm r{};
  if (!::gmtime_r(&t, &r)) return std::nullopt;
  return r;
}

int64_t SegundosAgora() { return static_cast<int64_t>(std::time(nullptr)); }

uint64_t MemoriaFisica() {
  long paginas = sysconf(_SC_PHYS_PAGES);
  long tamanho = sysconf(_SC_PAGE_SIZE);
  if (paginas <= 0 || tamanho <= 0) return 0;
  // Both factors are widened before the product, which can exceed a 32-bit long.
  return static_cast<uint64_t>(paginas) * static_cast<uint64_t>(tamanho);
}

int ProcessadoresLogicos() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

std::string NomeUsuario() {
  // The effective user id is used here, while PastaPessoal looks up the real one; the two differ
  // in a set-user-id program.
  if (passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
  std::string u = VariavelAmbiente("USER");
  return u.empty() ? VariavelAmbiente("LOGNAME") : u;
}

std::string NomePlataforma() {
#if defined(__linux__)
  return sizeof(void*) == 8 ? "linux64" : "linux32";
#else
  return sizeof(void*) == 8 ? "posix64" : "posix32";
#endif
}

}  // namespace plataforma
