/*
 * Wraps stat and a read-only descriptor, turning failures into saved errno values that the caller
 * can format with errorText.
 */
#include "SourceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace zipw {

int fileFacts(const char* p, FileFacts& out) {
  struct stat st {};
  // stat follows symbolic links, so the facts are those of the target.
  if (::stat(p, &st) != 0) return errno;
  out.regular = S_ISREG(st.st_mode);
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.mtime = st.st_mtime;
  out.mode = static_cast<std::uint32_t>(st.st_mode);
  return 0;
}

std::string errorText(int err) { return std::to_string(err) + " - " + std::strerror(err); }

bool SourceFile::open(const char* p, bool stream) {
  close();
  fd_ = ::open(p, O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    err_ = errno;
    return false;
  }
  if (stream) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  err_ = 0;
  return true;
}

long long SourceFile::read(unsigned char* p, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t r = ::read(fd_, p + got, size - got);
    if (r < 0) {
      // A signal before any byte arrived is no failure; the same read is tried again.
      if (errno == EINTR) continue;
      err_ = errno;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<long long>(got);
}

void SourceFile::close() {
  // err_ is left alone, so error() still tells of a failed read after close(). Resetting fd_ makes
  // a second close harmless.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace zipw
