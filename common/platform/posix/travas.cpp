// Whether a database file is held open by a Firebird engine.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <string>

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

TTravaComDono::~TTravaComDono() {
  if (fd_ < 0) return;
  // Removed while it is still held: who opens the name from now on gets a new file.
  ::unlink(caminho_.c_str());
  ::close(fd_);
}

bool TTravaComDono::Tentar(const std::string& caminho, int& dono) {
  dono = 0;
  if (fd_ >= 0) return true;
  for (int tentativa = 0; tentativa < 8; ++tentativa) {
    int fd = ::open(caminho.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EACCES) fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      char buf[32] = {};
      const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
      if (n > 0) dono = static_cast<int>(std::strtol(buf, nullptr, 10));
      ::close(fd);
      errno = e;
      return false;
    }
    // The holder before may have removed the name between our open and our lock: the lock must
    // be on the file the name gives now.
    struct stat aberto {
    }, agora{};
    if (::fstat(fd, &aberto) != 0 || ::stat(caminho.c_str(), &agora) != 0 || aberto.st_ino != agora.st_ino ||
        aberto.st_dev != agora.st_dev) {
      ::close(fd);
      continue;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
      [[maybe_unused]] const ssize_t w = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    fd_ = fd;
    caminho_ = caminho;
    return true;
  }
  errno = EAGAIN;
  return false;
}

}  // namespace plataforma
