// Child processes: argv built by the caller, output and error on pipes, no shell.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

#include "common/platform/plataforma.h"

namespace plataforma {
namespace {

void FecharFd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

bool Executavel(const std::string& caminho) {
  struct stat st {};
  return ::stat(caminho.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(caminho.c_str(), X_OK) == 0;
}

std::string ProcurarEm(const std::string& nome, bool buscarPath) {
  if (nome.find('/') != std::string::npos) return Executavel(nome) ? nome : std::string();
  std::string prog = CaminhoPrograma();
  auto p = prog.find_last_of('/');
  if (p != std::string::npos) {
    std::string c = prog.substr(0, p + 1) + nome;
    if (Executavel(c)) return c;
  }
  std::string atual = PastaAtual();
  if (!atual.empty()) {
    std::string c = atual + "/" + nome;
    if (Executavel(c)) return c;
  }
  if (!buscarPath) return {};
  std::string path = VariavelAmbiente("PATH");
  if (path.empty()) path = "/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin";
  size_t i = 0;
  while (i <= path.size()) {
    size_t f = path.find(':', i);
    if (f == std::string::npos) f = path.size();
    std::string dir = path.substr(i, f - i);
    if (dir.empty()) dir = ".";
    std::string c = dir + "/" + nome;
    if (Executavel(c)) return c;
    i = f + 1;
  }
  return {};
}

// Process groups of the running children, so that an interrupted console program can end
// them (a signal handler may only read this table).
constexpr int kMaxFilhos = 64;
std::atomic<int> gFilhos[kMaxFilhos];
// Set once the children were ordered to end: a child started in that moment, or registered
// only after the order (it may run before its parent registers it), is ended as well.
std::atomic<bool> gEncerrar{false};

void RegistrarFilho(int pid) {
  for (auto& f : gFilhos) {
    int zero = 0;
    if (f.compare_exchange_strong(zero, pid)) return;
  }
}

void EsquecerFilho(int pid) {
  for (auto& f : gFilhos) {
    int p = pid;
    if (f.compare_exchange_strong(p, 0)) return;
  }
}

// The Firebird tools convert file names with the locale they start with: without a UTF-8 locale
// a name with an accent fails. A child whose environment names no UTF-8 locale gets C.UTF-8.
bool LocaleUtf8(const char* v) {
  if (!v || !*v) return false;
  std::string s(v);
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
}

std::vector<std::string> AmbienteDoFilho() {
  const char* decide = nullptr;
  for (const char* nome : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(nome);
    if (v && *v) {
      decide = v;
      break;
    }
  }
  std::vector<std::string> amb;
  bool trocar = !LocaleUtf8(decide);
  for (char** e = environ; e && *e; ++e) {
    if (trocar && std::strncmp(*e, "LC_ALL=", 7) == 0) continue;
    amb.emplace_back(*e);
  }
  if (trocar) amb.emplace_back("LC_ALL=C.UTF-8");
  return amb;
}

}  // namespace

void EncerrarTodosOsFilhos() {
  gEncerrar.store(true);
  for (auto& f : gFilhos) {
    int pid = f.load();
    if (pid > 0) ::kill(-pid, SIGKILL);
  }
}

void RetomarFilhos() { gEncerrar.store(false); }

TTratadorSinal TratarSinalSemReinicio(int sinal, TTratadorSinal tratador) {
  struct sigaction novo {
  }, antigo{};
  novo.sa_handler = tratador;
  sigemptyset(&novo.sa_mask);
  novo.sa_flags = 0;  // no SA_RESTART
  if (::sigaction(sinal, &novo, &antigo) != 0) return SIG_ERR;
  return antigo.sa_handler;
}

bool EncerramentoPedido() { return gEncerrar.load(); }

std::string LocalizarPrograma(const std::string& nome, bool buscarPath) {
  if (nome.empty()) return {};
  std::string r = ProcurarEm(nome, buscarPath);
  if (r.empty() && nome.size() > 4) {
    std::string ext = nome.substr(nome.size() - 4);
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".exe") r = ProcurarEm(nome.substr(0, nome.size() - 4), buscarPath);
  }
  return r;
}

TProcesso::TProcesso(TProcesso&& o) noexcept { *this = std::move(o); }

TProcesso& TProcesso::operator=(TProcesso&& o) noexcept {
  if (this != &o) {
    Fechar();
    pid_ = o.pid_;
    saida_ = o.saida_;
    erro_ = o.erro_;
    codigoEncerrado_ = o.codigoEncerrado_;
    encerrado_ = o.encerrado_;
    sinal_ = o.sinal_;
    o.pid_ = -1;
    o.saida_ = -1;
    o.erro_ = -1;
  }
  return *this;
}

TProcesso::~TProcesso() { Fechar(); }

void TProcesso::Fechar() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    int st;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    EsquecerFilho(pid_);
    pid_ = -1;
  }
  FecharFd(saida_);
  FecharFd(erro_);
}

namespace {

// The pointers execve takes, over texts that outlive them.
std::vector<char*> ListaC(std::vector<std::string>& textos) {
  std::vector<char*> r;
  r.reserve(textos.size() + 1);
  for (auto& t : textos) r.push_back(t.data());
  r.push_back(nullptr);
  return r;
}

// The pipes of one child: its output, its error output (when kept apart), its input (when a
// text is handed over) and the report of a failed exec. All close on exec.
struct TCanos {
  int saida[2] = {-1, -1};
  int erro[2] = {-1, -1};
  int entrada[2] = {-1, -1};
  int falha[2] = {-1, -1};

  bool Abrir(const TOpcoesProcesso& opcoes) {
    if (::pipe2(saida, O_CLOEXEC) == 0 && ::pipe2(falha, O_CLOEXEC) == 0 &&
        (!opcoes.separarErro || ::pipe2(erro, O_CLOEXEC) == 0) &&
        (!opcoes.entrada || ::pipe2(entrada, O_CLOEXEC) == 0))
      return true;
    const int e = errno;
    FecharTodos();
    errno = e;
    return false;
  }
  void FecharTodos() {
    for (int* p : {saida, erro, entrada, falha}) {
      FecharFd(p[0]);
      FecharFd(p[1]);
    }
  }
  // The parent's side once the child runs: the child's ends are closed.
  void FecharLadoDoFilho() {
    FecharFd(saida[1]);
    FecharFd(erro[1]);
    FecharFd(entrada[0]);
    FecharFd(falha[1]);
  }
};

// What the child does between fork and exec: only async-signal-safe calls. A failure is
// reported as its errno through the failure pipe.
[[noreturn]] void PrepararEExecutar(const TCanos& c, const char* caminho, char** argv, char** envp,
                                    const char* pasta, bool alta, int mascara) {
  ::setpgid(0, 0);
  int in = c.entrada[0];
  if (in < 0) in = ::open("/dev/null", O_RDONLY);
  if (in >= 0) ::dup2(in, 0);
  ::dup2(c.saida[1], 1);
  ::dup2(c.erro[1] >= 0 ? c.erro[1] : c.saida[1], 2);
  sigset_t vazio;
  sigemptyset(&vazio);
  ::sigprocmask(SIG_SETMASK, &vazio, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  if (alta) ::setpriority(PRIO_PROCESS, 0, -5);  // refused without the right: fine
  if (mascara >= 0) ::umask(static_cast<mode_t>(mascara));
  if (!pasta || ::chdir(pasta) == 0) ::execve(caminho, argv, envp);
  int e = errno;
  [[maybe_unused]] auto w = ::write(c.falha[1], &e, sizeof e);
  ::_exit(127);
}

// The errno that the child reported when it could not exec, or 0 once the exec closed the pipe.
int ErroDoExec(int& fd) {
  int erroFilho = 0;
  ssize_t n;
  while ((n = ::read(fd, &erroFilho, sizeof erroFilho)) < 0 && errno == EINTR) {
  }
  FecharFd(fd);
  return n == static_cast<ssize_t>(sizeof erroFilho) ? erroFilho : 0;
}

// Hands texto to the child's standard input and closes it. Small texts (passwords) fit into
// the pipe; a long one is written by a thread so that a child that prints before reading
// never deadlocks with us. The copy of the text is wiped.
void EntregarEntrada(int fd, std::string texto) {
  const bool curto = texto.size() < 32768;
  auto escrever = [fd, texto = std::move(texto)]() mutable {
    ::signal(SIGPIPE, SIG_IGN);
    const char* p = texto.data();
    size_t r = texto.size();
    while (r > 0) {
      ssize_t w = ::write(fd, p, r);
      if (w < 0) {
        if (errno == EINTR) continue;
        break;
      }
      p += w;
      r -= static_cast<size_t>(w);
    }
    std::fill(texto.begin(), texto.end(), '\0');
    ::close(fd);
  };
  if (curto) escrever();
  else std::thread(std::move(escrever)).detach();
}

}  // namespace

bool TProcesso::Iniciar(const std::string& programa, const std::vector<std::string>& argumentos,
                        const TOpcoesProcesso& opcoes) {
  Fechar();
  encerrado_ = false;
  sinal_ = 0;
  std::string caminho = LocalizarPrograma(programa);
  if (caminho.empty()) {
    errno = ENOENT;
    return false;
  }
  // Everything the child needs is prepared before fork.
  std::vector<std::string> args;
  args.push_back(programa);
  args.insert(args.end(), argumentos.begin(), argumentos.end());
  std::vector<char*> argv = ListaC(args);
  std::vector<std::string> ambiente = AmbienteDoFilho();
  std::vector<char*> envp = ListaC(ambiente);
  TCanos canos;
  if (!canos.Abrir(opcoes)) return false;
  const char* pasta = opcoes.pastaTrabalho.empty() ? nullptr : opcoes.pastaTrabalho.c_str();
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    canos.FecharTodos();
    errno = e;
    return false;
  }
  if (pid == 0)
    PrepararEExecutar(canos, caminho.c_str(), argv.data(), envp.data(), pasta, opcoes.prioridadeAlta,
                      opcoes.mascaraArquivos);
  ::setpgid(pid, pid);
  canos.FecharLadoDoFilho();
  if (const int erroFilho = ErroDoExec(canos.falha[0]); erroFilho != 0) {
    int st;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    canos.FecharTodos();
    errno = erroFilho;
    return false;
  }
  pid_ = pid;
  RegistrarFilho(pid);
  if (gEncerrar.load()) ::kill(-pid, SIGKILL);
  saida_ = canos.saida[0];
  erro_ = canos.erro[0];
  if (opcoes.entrada) {
    const int fd = canos.entrada[1];
    canos.entrada[1] = -1;
    EntregarEntrada(fd, *opcoes.entrada);
  }
  return true;
}

namespace {

// One read of a child's pipe, again when a signal broke it off; 0 for a pipe already closed.
long LerCano(int fd, char* destino, size_t n) {
  if (fd < 0) return 0;
  for (;;) {
    ssize_t r = ::read(fd, destino, n);
    if (r < 0 && errno == EINTR) continue;
    return static_cast<long>(r);
  }
}

}  // namespace

long TProcesso::Ler(char* destino, size_t n) { return LerCano(saida_, destino, n); }

long TProcesso::LerErro(char* destino, size_t n) { return LerCano(erro_, destino, n); }

bool TProcesso::EsperarSaida(int milissegundos) {
  if (saida_ < 0) return true;
  struct pollfd p {};
  p.fd = saida_;
  p.events = POLLIN;
  int r;
  while ((r = ::poll(&p, 1, milissegundos)) < 0 && errno == EINTR) {
  }
  return r != 0;
}

void TProcesso::Encerrar(int codigoSaida) {
  if (pid_ <= 0) return;
  encerrado_ = true;
  codigoEncerrado_ = codigoSaida;
  ::kill(-pid_, SIGKILL);
}

int TProcesso::Aguardar() {
  if (pid_ <= 0) return -2;
  int st = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &st, 0)) < 0 && errno == EINTR) {
  }
  EsquecerFilho(pid_);
  pid_ = -1;
  FecharFd(saida_);
  FecharFd(erro_);
  if (r < 0) return -2;
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) {
    if (!(encerrado_ && WTERMSIG(st) == SIGKILL)) sinal_ = WTERMSIG(st);
    if (encerrado_ && WTERMSIG(st) == SIGKILL) return codigoEncerrado_;
    return 128 + WTERMSIG(st);
  }
  return -1;
}

}  // namespace plataforma
