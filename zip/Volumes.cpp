#include "Volumes.h"

#include "SourceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zipw {

namespace {
constexpr std::size_t kBuffer = 1u << 20;
constexpr unsigned char kSplitSig[4] = {'P', 'K', 7, 8};
constexpr unsigned char kOneSegmentSig[4] = {'P', 'K', '0', '0'};
// Info-ZIP zip 3.0 copies entry data across volumes in 32 KiB reads (`zip -s 0`, the usual
// way to join a split archive on Linux) and loses the rest of an entry when its bytes in a
// volume end exactly on such a read at the volume's end. A volume where that would happen
// ends one byte early (volumes hold *at most* the threshold).
constexpr std::uint64_t kInfoZipCopyBlock = 32768;

}  // namespace

Volumes::Volumes() = default;
Volumes::~Volumes() { abandon(); }

Result Volumes::fail(const std::string& what, const std::filesystem::path& p, int err) {
  // `err` was copied by the caller, so the system calls in abandon() can't change the error
  // reported.
  abandon();
  return Result::make(Grade::ArchiveLost, what + " '" + p.string() + "': " + errorText(err));
}

// Creates (or empties) a volume with the archive's permissions: created with them, so it is
// never wider on the way, then given exactly them, whatever the umask took away and whatever
// mode a file that was there had. A file system without Unix permissions keeps its own, and
// what is not a regular file (a device written to) is left as it is.
int Volumes::create(const std::filesystem::path& p) const {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode_);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) (void)::fchmod(fd, mode_);
  return fd;
}

Result Volumes::open(const std::filesystem::path& archive, std::uint64_t threshold, bool splitMarker,
                     unsigned mode) {
  abandon();
  archive_ = archive;
  threshold_ = threshold;
  mode_ = mode & 0777;
  marker_ = splitMarker && threshold > 0;
  disk_ = 0;
  volOffset_ = 0;
  inRun_ = false;
  used_ = 0;
  pending_.clear();
  if (buf_.size() != kBuffer) buf_.assign(kBuffer, 0);
  fd_ = create(archive_);
  if (fd_ < 0) return fail("Não foi possível criar o arquivo", archive_, errno);
  if (marker_) return write(kSplitSig, 4);
  return Result::Ok();
}

Result Volumes::rawWrite(const unsigned char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail("Erro ao gravar", archive_, errno);
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return Result::Ok();
}

Result Volumes::flush() {
  if (used_ == 0) return Result::Ok();
  std::size_t n = used_;
  // Cleared before writing: if the write fails, abandon() would otherwise write the same buffer
  // again.
  used_ = 0;
  return rawWrite(buf_.data(), n);
}

Result Volumes::write(const void* data, std::size_t size) {
  if (fd_ < 0) return Result::make(Grade::ArchiveLost, "Arquivo ZIP não está aberto");
  auto p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    std::size_t take = size;
    if (threshold_ > 0) {
      std::uint64_t cap = threshold_;
      // Applies only when this data would reach the threshold. With a threshold of 65636 and data
      // starting at 100, the volume would hold 65536 bytes of it, exactly two blocks, so it stops
      // at 65635.
      if (inRun_ && volOffset_ + size >= threshold_ &&
          (threshold_ - std::min(runStart_, threshold_)) % kInfoZipCopyBlock == 0)
        cap = threshold_ - 1;
      if (volOffset_ >= cap) {
        if (auto r = nextVolume(); !r.ok()) return r;
        // The new volume has its own offset and run start, so the limit is worked out afresh.
        continue;
      }
      take = static_cast<std::size_t>(std::min<std::uint64_t>(size, cap - volOffset_));
    }
    // Large pieces skip the buffer only when it is empty; otherwise they would overtake the bytes
    // waiting in it.
    if (used_ == 0 && take >= kBuffer / 2) {
      if (auto r = rawWrite(p, take); !r.ok()) return r;
    } else {
      std::size_t room = kBuffer - used_;
      std::size_t n = std::min(take, room);
      std::memcpy(buf_.data() + used_, p, n);
      used_ += n;
      take = n;
      if (used_ == kBuffer) {
        if (auto r = flush(); !r.ok()) return r;
      }
    }
    p += take;
    size -= take;
    volOffset_ += take;
  }
  return Result::Ok();
}

Result Volumes::reserve(std::size_t size, Pos& where) {
  if (fd_ < 0) return Result::make(Grade::ArchiveLost, "Arquivo ZIP não está aberto");
  // A record ends the entry's data, so the shortened limit no longer applies to what follows.
  inRun_ = false;
  if (threshold_ > 0 && volOffset_ + size > threshold_) {
    if (size > threshold_)
      return Result::make(Grade::ArchiveLost, "Tamanho de volume pequeno demais para um cabeçalho de " +
                                                  std::to_string(size) + " bytes");
    if (auto r = nextVolume(); !r.ok()) return r;
  }
  where = pos();
  return Result::Ok();
}

Result Volumes::writeRecord(const void* data, std::size_t size, Pos* where) {
  Pos at;
  if (auto r = reserve(size, at); !r.ok()) return r;
  if (where) *where = at;
  return write(data, size);
}

Result Volumes::nextVolume() {
  if (auto r = flush(); !r.ok()) return r;
  if (::close(fd_) != 0) {
    int e = errno;
    fd_ = -1;
    return fail("Erro ao fechar", archive_, e);
  }
  fd_ = -1;
  auto done = volumeName(archive_, disk_ + 1);
  if (::rename(archive_.c_str(), done.c_str()) != 0)
    return fail("Não foi possível criar o volume", done, errno);
  pending_.emplace_back(disk_, done);
  ++disk_;
  volOffset_ = 0;
  runStart_ = 0;
  fd_ = create(archive_);
  if (fd_ < 0) return fail("Não foi possível criar o volume", archive_, errno);
  return Result::Ok();
}

// Makes `to` the end of the archive again. Going from disk 3 back to disk 1 deletes X.zip (disk 3)
// and X.z03 (disk 2), then renames X.z02 to X.zip and cuts it at the offset. The position must not
// lie before volumes already committed, since those were reported under their names.
Result Volumes::rewind(Pos to) {
  if (fd_ < 0) return Result::make(Grade::ArchiveLost, "Arquivo ZIP não está aberto");
  if (auto r = flush(); !r.ok()) return r;
  if (to.disk != disk_) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(archive_.c_str());
    for (std::uint32_t d = disk_ - 1; d > to.disk; --d) ::unlink(volumeName(archive_, d + 1).c_str());
    auto back = volumeName(archive_, to.disk + 1);
    if (::rename(back.c_str(), archive_.c_str()) != 0)
      return fail("Não foi possível reabrir o volume", back, errno);
    // The reopened volume is unfinished again and will be added anew when it fills up.
    std::erase_if(pending_, [&](const auto& v) { return v.first >= to.disk; });
    disk_ = to.disk;
    // No O_TRUNC here: the bytes before the offset must survive.
    fd_ = ::open(archive_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) return fail("Não foi possível reabrir o volume", archive_, errno);
  }
  if (::ftruncate(fd_, static_cast<off_t>(to.offset)) != 0) return fail("Erro ao truncar", archive_, errno);
  if (::lseek(fd_, static_cast<off_t>(to.offset), SEEK_SET) < 0)
    return fail("Erro ao posicionar", archive_, errno);
  volOffset_ = to.offset;
  inRun_ = false;
  return Result::Ok();
}

void Volumes::commit() {
  // The list is emptied before the callbacks run, so a volume is reported once.
  auto list = std::move(pending_);
  pending_.clear();
  if (onVolume)
    for (auto& v : list) onVolume(v.second);
}

Result Volumes::close() {
  if (fd_ < 0) return Result::make(Grade::ArchiveLost, "Arquivo ZIP não está aberto");
  if (auto r = flush(); !r.ok()) return r;
  // The flush above has put the marker in the file, so it can be overwritten in place.
  if (marker_ && disk_ == 0) {
    // APPNOTE 8.5.4: a split archive that needed one segment carries the temporary marker.
    if (::pwrite(fd_, kOneSegmentSig, 4, 0) != 4) return fail("Erro ao gravar", archive_, errno);
  }
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) return fail("Erro ao fechar", archive_, errno);
  pending_.emplace_back(disk_, archive_);
  commit();
  return Result::Ok();
}

// Tries once to write what is buffered and ignores the outcome. Files already created stay on
// disk, but volumes still pending are never reported. Calling it with nothing open is harmless,
// which open() and the destructor rely on.
void Volumes::abandon() {
  if (fd_ >= 0) {
    if (used_ > 0) {
      std::size_t n = used_;
      used_ = 0;
      (void)!::write(fd_, buf_.data(), n);
    }
    ::close(fd_);
  }
  fd_ = -1;
  used_ = 0;
  pending_.clear();
}

}  // namespace zipw
