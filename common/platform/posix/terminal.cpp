// The console's terminal: is a person typing, and reading a secret without echo.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "common/platform/plataforma.h"

namespace plataforma {

bool EntradaEhTerminal() { return ::isatty(STDIN_FILENO) == 1; }
bool SaidaErroEhTerminal() { return ::isatty(STDERR_FILENO) == 1; }

// systemd names the journal's stream as "device:inode" for the service's output.
bool SaidaErroEhJournal() {
  const char* js = std::getenv("JOURNAL_STREAM");
  if (!js || !*js) return false;
  struct stat st {};
  if (::fstat(STDERR_FILENO, &st) != 0) return false;
  unsigned long long dev = 0, ino = 0;
  // A number too large for the field saturates and then matches no device or inode.
  if (std::sscanf(js, "%llu:%llu", &dev, &ino) != 2) return false;  // NOLINT(cert-err34-c)
  return dev == static_cast<unsigned long long>(st.st_dev) &&
         ino == static_cast<unsigned long long>(st.st_ino);
}

namespace {

// While a secret is typed the terminal does not echo. A signal that ends the program then
// (Ctrl-C, a kill) must not leave the user's shell without echo: the handler puts the mode
// back, gives the signal its earlier handling and raises it again.
termios gModoAntes{};
constexpr int kSinaisFim[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction gAcoesAntes[std::size(kSinaisFim)];
volatile sig_atomic_t gRepassado = 0;  // a signal went to its earlier handler, which returned

void DevolverAcoes() {
  for (size_t i = 0; i < std::size(kSinaisFim); ++i) ::sigaction(kSinaisFim[i], &gAcoesAntes[i], nullptr);
}

void RestaurarEcoERepassar(int sinal) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &gModoAntes);
  DevolverAcoes();
  gRepassado = 1;
  ::raise(sinal);  // delivered with the earlier handling once this handler returns
}

void SemEco(const termios& antes) {
  struct sigaction acao {};
  acao.sa_handler = RestaurarEcoERepassar;
  sigemptyset(&acao.sa_mask);
  for (int sinal : kSinaisFim) sigaddset(&acao.sa_mask, sinal);
  for (size_t i = 0; i < std::size(kSinaisFim); ++i) ::sigaction(kSinaisFim[i], &acao, &gAcoesAntes[i]);
  termios sem = antes;
  sem.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  sem.c_lflag |= ECHONL;
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &sem);
}

}  // namespace

std::optional<std::string> LerSenhaTerminal(const std::string& pergunta) {
  if (!EntradaEhTerminal()) return std::nullopt;
  std::fputs(pergunta.c_str(), stderr);
  std::fflush(stderr);
  termios antes{};
  const bool temModo = ::tcgetattr(STDIN_FILENO, &antes) == 0;
  if (temModo) {
    gModoAntes = antes;
    gRepassado = 0;
    SemEco(antes);
  }
  // Read byte by byte from the descriptor so nothing beyond the line is taken from stdin's
  // buffer.
  std::string linha;
  bool fim = false;
  for (;;) {
    char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) {
      // The program lives on after the signal: the secret is still typed without echo.
      if (temModo && gRepassado) {
        gRepassado = 0;
        SemEco(antes);
      }
      continue;
    }
    if (n <= 0) {
      fim = linha.empty();
      break;
    }
    if (c == '\n') break;
    linha += c;
  }
  if (temModo) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &antes);
    DevolverAcoes();
  }
  if (!linha.empty() && linha.back() == '\r') linha.pop_back();
  if (fim) return std::nullopt;
  return linha;
}

}  // namespace plataforma
