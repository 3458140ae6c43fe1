// Lines appended to a shared record file by several writers.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "common/platform/plataforma.h"

namespace plataforma {

namespace {

bool EscreverTudo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

bool AcrescentarLinha(const std::string& caminho, std::string_view linha) {
  const int fd = ::open(caminho.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ok = false;
      break;
    }
  }
  if (ok) {
    struct stat st {};
    ok = ::fstat(fd, &st) == 0;
    if (ok && st.st_size > 0) {
      // The last byte is read through a second descriptor: this one is write-only.
      const int leitura = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
      char ultimo = '\n';
      if (leitura >= 0) {
        if (::pread(leitura, &ultimo, 1, st.st_size - 1) != 1) ultimo = '\n';
        ::close(leitura);
      }
      if (ultimo != '\n') ok = EscreverTudo(fd, "\n");
    }
    if (ok) ok = EscreverTudo(fd, linha);
    if (ok) ok = ::fsync(fd) == 0;
  }
  const int e = errno;
  ::close(fd);  // lets the lock go
  if (!ok) errno = e;
  return ok;
}

}  // namespace plataforma
