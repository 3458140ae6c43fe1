// Named pipes read while a child writes them, and whether a host is this machine.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <cstring>

#include "common/platform/plataforma.h"

namespace plataforma {

TCanoNomeado::~TCanoNomeado() {
  FecharEscrita();
  if (leitura_ >= 0) ::close(leitura_);
  if (!caminho_.empty()) ::unlink(caminho_.c_str());
}

bool TCanoNomeado::Criar(const std::string& caminho) {
  ::unlink(caminho.c_str());
  if (::mkfifo(caminho.c_str(), 0600) != 0) return false;
  caminho_ = caminho;
  // Without O_NONBLOCK the read end would wait here for a writer.
  leitura_ = ::open(caminho.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (leitura_ < 0) return false;
  escrita_ = ::open(caminho.c_str(), O_WRONLY | O_CLOEXEC);
  if (escrita_ < 0) return false;
  const int f = ::fcntl(leitura_, F_GETFL);
  if (f < 0 || ::fcntl(leitura_, F_SETFL, f & ~O_NONBLOCK) != 0) return false;
  // Room for a whole megabyte in the pipe (where the system allows it), so the writer seldom
  // waits for the reader; the default is 64 KiB.
  (void)::fcntl(escrita_, F_SETPIPE_SZ, 1 << 20);
  return true;
}

int64_t TCanoNomeado::Ler(void* buffer, size_t tamanho) {
  for (;;) {
    const ssize_t n = ::read(leitura_, buffer, tamanho);
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

void TCanoNomeado::FecharEscrita() {
  if (escrita_ >= 0) ::close(escrita_);
  escrita_ = -1;
}

bool EnderecoLocal(const std::string& host) {
  if (host.empty()) return false;
  addrinfo dica{};
  dica.ai_family = AF_UNSPEC;
  dica.ai_socktype = SOCK_STREAM;
  addrinfo* lista = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &dica, &lista) != 0) return false;
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) {
    ::freeaddrinfo(lista);
    return false;
  }
  bool local = false;
  for (addrinfo* a = lista; a && !local; a = a->ai_next) {
    for (ifaddrs* i = interfaces; i && !local; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != a->ai_family) continue;
      if (a->ai_family == AF_INET) {
        const auto* x = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        const auto* y = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        local = x->sin_addr.s_addr == y->sin_addr.s_addr;
      } else if (a->ai_family == AF_INET6) {
        const auto* x = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
        const auto* y = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
        local = std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0;
      }
    }
    // The whole 127/8 block is loopback, though only 127.0.0.1 is usually on "lo".
    if (!local && a->ai_family == AF_INET) {
      const auto* x = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      local = (ntohl(x->sin_addr.s_addr) >> 24) == 127;
    }
  }
  ::freeifaddrs(interfaces);
  ::freeaddrinfo(lista);
  return local;
}

bool EnderecoLoopback(const std::string& endereco) {
  in_addr v4{};
  if (::inet_pton(AF_INET, endereco.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, endereco.c_str(), &v6) == 1)
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
  return false;
}

}  // namespace plataforma
