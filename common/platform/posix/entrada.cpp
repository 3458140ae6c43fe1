// Waiting for the standard input with a time limit: the console countdowns read their answer
// this way, one poll per tick.
#include <poll.h>
#include <unistd.h>
#include <cerrno>

#include "common/platform/plataforma.h"

namespace plataforma {

TLeituraEntrada LerLinhaComEspera(uint32_t milissegundos, std::string& linha) {
  linha.clear();
  pollfd p{};
  p.fd = STDIN_FILENO;
  p.events = POLLIN;
  int limite = milissegundos > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(milissegundos);
  int n = ::poll(&p, 1, limite);
  if (n < 0) return errno == EINTR ? TLeituraEntrada::Nada : TLeituraEntrada::Fim;
  if (n == 0) return TLeituraEntrada::Nada;
  if (p.revents & POLLNVAL) return TLeituraEntrada::Fim;
  // Something is there (or the writer closed): the rest of the line follows it.
  for (;;) {
    char c;
    ssize_t r = ::read(STDIN_FILENO, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return linha.empty() ? TLeituraEntrada::Fim : TLeituraEntrada::Linha;
    if (c == '\n') break;
    linha += c;
  }
  if (!linha.empty() && linha.back() == '\r') linha.pop_back();
  return TLeituraEntrada::Linha;
}

}  // namespace plataforma
