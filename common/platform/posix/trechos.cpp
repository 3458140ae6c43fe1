// A piece of a file read where it lies, for records read from their end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/platform/plataforma.h"

namespace plataforma {

std::string LerTrecho(const std::string& caminho, int64_t desde, size_t n) {
  // O_NONBLOCK: a FIFO put in a file's place never holds the reader; it is refused below.
  const int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) LancarErroSistema(errno, caminho);
  struct stat st {};
  int e = 0;
  if (::fstat(fd, &st) != 0) e = errno;
  else if (S_ISDIR(st.st_mode)) e = EISDIR;
  else if (!S_ISREG(st.st_mode)) e = EINVAL;
  if (e != 0) {
    ::close(fd);
    LancarErroSistema(e, caminho);
  }
  std::string out(n, '\0');
  size_t lidos = 0;
  while (lidos < n) {
    const ssize_t r =
        ::pread(fd, out.data() + lidos, n - lidos, static_cast<off_t>(desde) + static_cast<off_t>(lidos));
    if (r < 0) {
      if (errno == EINTR) continue;
      const int erro = errno;
      ::close(fd);
      LancarErroSistema(erro, caminho);
    }
    if (r == 0) break;
    lidos += static_cast<size_t>(r);
  }
  ::close(fd);
  out.resize(lidos);
  return out;
}

}  // namespace plataforma
