// Whether a database file is held open by a Firebird engine.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "common/platform/plataforma.h"

namespace plataforma {

bool ArquivoEmUso(const std::string& caminho) {
  // The Firebird engine (server or embedded) keeps an flock() on every database file it has
  // open: exclusive for SuperServer, shared for Classic. Taking an exclusive lock without
  // waiting tells either apart from a file nobody uses; the lock is let go at once.
  int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool emUso = false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    emUso = errno == EWOULDBLOCK || errno == EAGAIN;
  } else {
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  return emUso;
}

bool TravaOcupada(const std::string& caminho) {
  // Held by another: an exclusive lock taken without waiting fails; otherwise it goes at once.
  // A FIFO put in the file's place is never waited on, nor anything but a regular file locked.
  const int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ocupada = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) ocupada = errno == EWOULDBLOCK || errno == EAGAIN;
    else ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  return ocupada;
}

TTravaExclusiva::~TTravaExclusiva() {
  if (fd_ >= 0) ::close(fd_);
}

bool TTravaExclusiva::Tentar(const std::string& caminho, bool criar) {
  if (fd_ >= 0) return true;
  int fd = criar ? ::open(caminho.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600)
                 : ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (criar && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    errno = EINVAL;
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return false;
  }
  fd_ = fd;
  return true;
}

}  // namespace plataforma
