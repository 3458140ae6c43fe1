// Child processes: argv built by the caller, output and error on pipes, no shell.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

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
// them (a signal handler may only read this table). A child to be ended with calm is kept as
// its negated group: it gets SIGTERM, and its owner sends SIGKILL after the grace.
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

// The order to end one child's group: SIGKILL, or SIGTERM for a child kept as -pid.
void OrdenarFim(int registro) {
  if (registro > 0) ::kill(-registro, SIGKILL);
  else if (registro < 0) ::kill(registro, SIGTERM);
}

int64_t AgoraMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void EncerrarTodosOsFilhos() {
  gEncerrar.store(true);
  for (auto& f : gFilhos) OrdenarFim(f.load());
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
    entrada_ = std::move(o.entrada_);
    pid_ = o.pid_;
    saida_ = o.saida_;
    erro_ = o.erro_;
    codigoEncerrado_ = o.codigoEncerrado_;
    encerrado_ = o.encerrado_;
    sinal_ = o.sinal_;
    calmo_ = o.calmo_;
    ordemVistaMs_ = o.ordemVistaMs_;
    o.pid_ = -1;
    o.saida_ = -1;
    o.erro_ = -1;
  }
  return *this;
}

TProcesso::~TProcesso() { Fechar(); }

void TProcesso::Fechar() {
  entrada_.Fechar();
  if (pid_ > 0) {
    int st;
    if (calmo_) {
      // Ended as any order ends it: SIGTERM, and SIGKILL once the grace is over.
      encerrado_ = true;
      EsperarComCalma(st);
    } else {
      ::kill(-pid_, SIGKILL);
      while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
      }
    }
    EsquecerFilho(calmo_ ? -pid_ : pid_);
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
// text is handed over or the caller writes it), the texts on descriptors of their own and the
// report of a failed exec. All close on exec.
struct TCanos {
  int saida[2] = {-1, -1};
  int erro[2] = {-1, -1};
  int entrada[2] = {-1, -1};
  int falha[2] = {-1, -1};
  std::vector<std::array<int, 2>> textos;  // one a TTextoPorDescritor, in its order
  std::vector<int> numeros;                // the child's numbers of those pipes
  int entradaDe = -1;  // another child's output, the standard input (not owned: its TProcesso's)

  bool Abrir(const TOpcoesProcesso& opcoes) {
    const bool cano = opcoes.entrada || opcoes.entradaPorCano;
    textos.assign(opcoes.textosPorDescritor.size(), {-1, -1});
    bool ok = ::pipe2(saida, O_CLOEXEC) == 0 && ::pipe2(falha, O_CLOEXEC) == 0 &&
              (!opcoes.separarErro || ::pipe2(erro, O_CLOEXEC) == 0) &&
              (!cano || ::pipe2(entrada, O_CLOEXEC) == 0);
    for (size_t i = 0; ok && i < textos.size(); ++i) {
      ok = ::pipe2(textos[i].data(), O_CLOEXEC) == 0;
      numeros.push_back(opcoes.textosPorDescritor[i].numero);
    }
    if (ok) return true;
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
    for (auto& t : textos) {
      FecharFd(t[0]);
      FecharFd(t[1]);
    }
  }
  // The parent's side once the child runs: the child's ends are closed.
  void FecharLadoDoFilho() {
    FecharFd(saida[1]);
    FecharFd(erro[1]);
    FecharFd(entrada[0]);
    FecharFd(falha[1]);
    for (auto& t : textos) FecharFd(t[0]);
  }
};

// Whether the options can be followed: one source of standard input at most, and descriptor
// numbers that are distinct and above the standard three.
bool OpcoesValidas(const TOpcoesProcesso& opcoes) {
  const int fontes = (opcoes.entrada ? 1 : 0) + (opcoes.entradaPorCano ? 1 : 0) + (opcoes.entradaDe ? 1 : 0);
  if (fontes > 1) return false;
  const auto& t = opcoes.textosPorDescritor;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].numero < 3 || t[i].numero > 1000) return false;
    for (size_t k = 0; k < i; ++k)
      if (t[k].numero == t[i].numero) return false;
  }
  return true;
}

// What the child does between fork and exec: only async-signal-safe calls. A failure is
// reported as its errno through the failure pipe.
[[noreturn]] void PrepararEExecutar(const TCanos& c, const char* caminho, char** argv, char** envp,
                                    const char* pasta, bool alta, int mascara) {
  int falha = c.falha[1];
  auto falhar = [&falha]() {
    int e = errno;
    [[maybe_unused]] auto w = ::write(falha, &e, sizeof e);
    ::_exit(127);
  };
  ::setpgid(0, 0);
  // Every descriptor the child keeps is first copied above the numbers it gets, so that no
  // dup2 onto a number closes a descriptor still to be placed; the copies close on exec.
  int acima = 3;
  for (int n : c.numeros) acima = n + 1 > acima ? n + 1 : acima;
  auto elevar = [&](int fd) {
    if (fd < 0) return -1;
    const int r = ::fcntl(fd, F_DUPFD_CLOEXEC, acima);
    if (r < 0) falhar();
    return r;
  };
  falha = elevar(falha);
  int in = c.entrada[0] >= 0 ? c.entrada[0] : c.entradaDe;
  if (in < 0) in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  in = elevar(in);
  const int out = elevar(c.saida[1]);
  const int err = c.erro[1] >= 0 ? elevar(c.erro[1]) : out;
  constexpr size_t kMaxTextos = 16;
  int textos[kMaxTextos];
  const size_t n = c.textos.size() < kMaxTextos ? c.textos.size() : kMaxTextos;
  for (size_t i = 0; i < n; ++i) textos[i] = elevar(c.textos[i][0]);
  if ((in >= 0 && ::dup2(in, 0) < 0) || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) falhar();
  for (size_t i = 0; i < n; ++i)
    if (::dup2(textos[i], c.numeros[i]) < 0) falhar();
  sigset_t vazio;
  sigemptyset(&vazio);
  ::sigprocmask(SIG_SETMASK, &vazio, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  if (alta) ::setpriority(PRIO_PROCESS, 0, -5);  // refused without the right: fine
  if (mascara >= 0) ::umask(static_cast<mode_t>(mascara));
  if (!pasta || ::chdir(pasta) == 0) ::execve(caminho, argv, envp);
  falhar();
  ::_exit(127);  // falhar never returns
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
  if (!OpcoesValidas(opcoes) || opcoes.textosPorDescritor.size() > 16 ||
      (opcoes.entradaDe && (opcoes.entradaDe == this || opcoes.entradaDe->saida_ < 0))) {
    errno = EINVAL;
    return false;
  }
  TCanos canos;
  if (!canos.Abrir(opcoes)) return false;
  if (opcoes.entradaDe) canos.entradaDe = opcoes.entradaDe->saida_;
  // A stream between two children, or fed by this process, goes in pieces of a megabyte
  // rather than the system's 64 KiB: fewer switches between writer and reader. Refused
  // beyond the system's limit for this user: the pipe keeps its size.
  if (opcoes.entradaDe) (void)::fcntl(canos.entradaDe, F_SETPIPE_SZ, 1 << 20);
  if (opcoes.entradaPorCano) (void)::fcntl(canos.entrada[1], F_SETPIPE_SZ, 1 << 20);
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
  // The other child's output is this child's input now: its reader here lets it go, so that
  // the end of output reaches this child when the other one ends.
  if (opcoes.entradaDe) FecharFd(opcoes.entradaDe->saida_);
  if (const int erroFilho = ErroDoExec(canos.falha[0]); erroFilho != 0) {
    int st;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    canos.FecharTodos();
    errno = erroFilho;
    return false;
  }
  pid_ = pid;
  calmo_ = opcoes.encerrarComCalma;
  ordemVistaMs_ = -1;
  RegistrarFilho(calmo_ ? -pid : pid);
  if (gEncerrar.load()) OrdenarFim(calmo_ ? -pid : pid);
  saida_ = canos.saida[0];
  erro_ = canos.erro[0];
  if (opcoes.entrada) {
    const int fd = canos.entrada[1];
    canos.entrada[1] = -1;
    EntregarEntrada(fd, *opcoes.entrada);
  } else if (opcoes.entradaPorCano) {
    entrada_.fd_ = canos.entrada[1];
    canos.entrada[1] = -1;
  }
  for (size_t i = 0; i < canos.textos.size(); ++i) {
    const int fd = canos.textos[i][1];
    canos.textos[i][1] = -1;
    EntregarEntrada(fd, opcoes.textosPorDescritor[i].texto);
  }
  return true;
}

bool SinalCanoFechado(int sinal) { return sinal == SIGPIPE; }

std::string CaminhoDescritor(int numero) { return "/dev/fd/" + std::to_string(numero); }

TEscritaCano& TEscritaCano::operator=(TEscritaCano&& o) noexcept {
  if (this != &o) {
    Fechar();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

TEscritaCano::~TEscritaCano() { Fechar(); }

bool TEscritaCano::Escrever(const void* dados, size_t n) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  // SIGPIPE is held back on this thread while it writes; one that a write to a closed pipe
  // raises is taken off again, so only the write's EPIPE tells of it.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigset_t pendentes;
  sigemptyset(&pendentes);
  ::sigpending(&pendentes);
  const bool jaPendente = sigismember(&pendentes, SIGPIPE) == 1;
  sigset_t antes;
  ::pthread_sigmask(SIG_BLOCK, &pipe, &antes);
  const auto* p = static_cast<const char*>(dados);
  size_t resta = n;
  int erro = 0;
  while (resta > 0) {
    const ssize_t w = ::write(fd_, p, resta);
    if (w < 0) {
      if (errno == EINTR) continue;
      erro = errno;
      break;
    }
    p += w;
    resta -= static_cast<size_t>(w);
  }
  if (erro == EPIPE && !jaPendente) {
    const struct timespec zero {};
    while (::sigtimedwait(&pipe, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &antes, nullptr);
  errno = erro;
  return erro == 0;
}

bool TEscritaCano::Fechar() {
  if (fd_ < 0) return true;
  const int r = ::close(fd_);
  fd_ = -1;
  return r == 0 || errno == EINTR;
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
  VigiarEncerramento();
  return r != 0;
}

void TProcesso::VigiarEncerramento() {
  if (!calmo_ || pid_ <= 0 || !(encerrado_ || gEncerrar.load())) return;
  const int64_t agora = AgoraMs();
  if (ordemVistaMs_ < 0) {
    ordemVistaMs_ = agora;
    ::kill(-pid_, SIGTERM);  // a child registered after the order may not have had it
  } else if (agora - ordemVistaMs_ >= kGracaEncerramentoMs) {
    ::kill(-pid_, SIGKILL);
  }
}

int TProcesso::EsperarComCalma(int& estado) {
  for (;;) {
    VigiarEncerramento();
    const pid_t r = ::waitpid(pid_, &estado, WNOHANG);
    if (r != 0 && !(r < 0 && errno == EINTR)) return r;
    // The child runs: looked at again shortly, so that an order that comes meanwhile is seen.
    constexpr long kPausaNs = 50'000'000;
    const struct timespec pausa { 0, kPausaNs };
    ::nanosleep(&pausa, nullptr);
  }
}

void TProcesso::Encerrar(int codigoSaida) {
  if (pid_ <= 0) return;
  encerrado_ = true;
  codigoEncerrado_ = codigoSaida;
  if (calmo_) VigiarEncerramento();
  else ::kill(-pid_, SIGKILL);
}

int TProcesso::Aguardar() {
  if (pid_ <= 0) return -2;
  int st = 0;
  pid_t r;
  if (calmo_) {
    r = EsperarComCalma(st);
  } else {
    while ((r = ::waitpid(pid_, &st, 0)) < 0 && errno == EINTR) {
    }
  }
  EsquecerFilho(calmo_ ? -pid_ : pid_);
  pid_ = -1;
  FecharFd(saida_);
  FecharFd(erro_);
  if (r < 0) return -2;
  // A child ended by Encerrar reports the code given there, however it went (it may end by
  // itself on SIGTERM).
  if (calmo_ && encerrado_) return codigoEncerrado_;
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) {
    if (!(encerrado_ && WTERMSIG(st) == SIGKILL)) sinal_ = WTERMSIG(st);
    if (encerrado_ && WTERMSIG(st) == SIGKILL) return codigoEncerrado_;
    return 128 + WTERMSIG(st);
  }
  return -1;
}

}  // namespace plataforma
