// Owners, modes and free room of the files a repair replaces.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/platform/plataforma.h"

namespace plataforma {

std::optional<TDonoArquivo> LerDono(const std::string& caminho) {
  struct stat st {};
  if (::stat(caminho.c_str(), &st) != 0) return std::nullopt;
  TDonoArquivo d;
  d.usuario = st.st_uid;
  d.grupo = st.st_gid;
  d.modo = st.st_mode & 07777;
  return d;
}

bool AplicarDono(const std::string& caminho, const TDonoArquivo& dono) {
  // First the owner (which may clear set-id bits), then the mode. As an ordinary user only the
  // group can change, and only to one of the user's groups: what cannot change stays.
  if (::chown(caminho.c_str(), dono.usuario, dono.grupo) != 0) {
    [[maybe_unused]] int r = ::chown(caminho.c_str(), static_cast<uid_t>(-1), dono.grupo);
  }
  return ::chmod(caminho.c_str(), dono.modo) == 0;
}

int64_t EspacoLivre(const std::string& pasta) {
  struct statvfs s {};
  if (::statvfs(pasta.empty() ? "." : pasta.c_str(), &s) != 0) return -1;
  return static_cast<int64_t>(s.f_bavail) * static_cast<int64_t>(s.f_frsize);
}

bool PastaGravavel(const std::string& pasta) {
  std::string modelo = (pasta.empty() ? std::string(".") : pasta) + "/.tornafix_teste_XXXXXX";
  int fd = ::mkstemp(modelo.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(modelo.c_str());
  return true;
}

namespace {

// A file of /proc, or nothing when it cannot be read (the process is gone, or the system keeps
// it from this user): a figure the system does not tell.
std::optional<std::string> LerProc(const std::string& caminho) {
  const int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string texto;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    texto.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return texto;
}

// The decimal number at the head of texto (spaces before it skipped); nullopt when none.
std::optional<int64_t> Numero(std::string_view texto) {
  while (!texto.empty() && texto.front() == ' ') texto.remove_prefix(1);
  int64_t v = 0;
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), v);
  if (erro != std::errc() || fim == texto.data()) return std::nullopt;
  return v;
}

}  // namespace

int64_t AtividadeProcesso(int pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  int64_t total = -1;
  if (const auto io = LerProc(base + "/io")) {
    for (const char* campo : {"rchar: ", "wchar: "}) {
      const size_t p = io->find(campo);
      if (p == std::string::npos) continue;
      if (const auto v = Numero(std::string_view(*io).substr(p + std::strlen(campo))))
        total = (total < 0 ? 0 : total) + *v;
    }
  }
  // utime and stime are the 14th and 15th fields, counted after the command's ")".
  if (const auto st = LerProc(base + "/stat")) {
    const size_t p = st->rfind(')');
    if (p != std::string::npos && p + 2 <= st->size()) {
      const std::string_view resto = std::string_view(*st).substr(p + 2);
      int64_t campo = 3, cpu = 0;
      bool lido = true;
      size_t i = 0;
      while (i < resto.size() && campo <= 15) {
        size_t f = resto.find(' ', i);
        if (f == std::string_view::npos) f = resto.size();
        if (campo == 14 || campo == 15) {
          const auto v = Numero(resto.substr(i, f - i));
          if (!v) lido = false;
          else cpu += *v;
        }
        ++campo;
        i = f + 1;
      }
      if (lido) total = (total < 0 ? 0 : total) + cpu;
    }
  }
  return total;
}

std::string NomeSinal(int sinal) {
  const char* n = ::strsignal(sinal);
  return n ? n : "sinal " + std::to_string(sinal);
}

}  // namespace plataforma
