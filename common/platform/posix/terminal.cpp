// The console's terminal: is a person typing, and reading a secret without echo.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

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
  if (std::sscanf(js, "%llu:%llu", &dev, &ino) != 2) return false;
  return dev == static_cast<unsigned long long>(st.st_dev) &&
         ino == static_cast<unsigned long long>(st.st_ino);
}

std::optional<std::string> LerSenhaTerminal(const std::string& pergunta) {
  if (!EntradaEhTerminal()) return std::nullopt;
  std::fputs(pergunta.c_str(), stderr);
  std::fflush(stderr);
  termios antes{};
  const bool temModo = ::tcgetattr(STDIN_FILENO, &antes) == 0;
  if (temModo) {
    termios sem = antes;
    sem.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    sem.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &sem);
  }
  // Read byte by byte from the descriptor so nothing beyond the line is taken from stdin's
  // buffer.
  std::string linha;
  bool fim = false;
  for (;;) {
    char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fim = linha.empty();
      break;
    }
    if (c == '\n') break;
    linha += c;
  }
  if (temModo) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &antes);
  if (!linha.empty() && linha.back() == '\r') linha.pop_back();
  if (fim) return std::nullopt;
  return linha;
}

}  // namespace plataforma
