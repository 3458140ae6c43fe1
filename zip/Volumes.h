// The archive's byte sink: one file, or split volumes of at most `threshold` bytes each.
// The volume being written is always named X.zip; when it is full it becomes X.zNN and a new
// X.zip starts, so the last volume keeps the archive's name. Records written with writeRecord
// never straddle two volumes. rewind() can go back into earlier volumes (they are removed or
// renamed back); volume callbacks are held until commit(), so a rewound volume is never reported.
#pragma once

#include "zipw.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zipw {

struct Pos {
  std::uint32_t disk = 0;
  std::uint64_t offset = 0;  // within the disk
};

class Volumes {
 public:
  Volumes();
  ~Volumes();
  Volumes(const Volumes&) = delete;
  Volumes& operator=(const Volumes&) = delete;

  // splitMarker: start the first volume with the split signature 0x08074b50 (turned into the
  // one-segment marker 0x30304b50 at close when no second volume was needed). mode: the
  // permission bits of every volume.
  Result open(const std::filesystem::path& archive, std::uint64_t threshold, bool splitMarker, unsigned mode);
  Pos pos() const { return {disk_, volOffset_}; }
  // Bytes that may go anywhere, across volume boundaries.
  Result write(const void* data, std::size_t size);
  // Makes sure `size` bytes fit in the current volume (starting a new one if not); returns
  // where they will go.
  Result reserve(std::size_t size, Pos& where);
  // A record that must not be split: reserve + write.
  Result writeRecord(const void* data, std::size_t size, Pos* where = nullptr);
  Result rewind(Pos to);
  // Entry data follows (after its local header) until the next record. See write().
  void beginRun() {
    inRun_ = true;
    runStart_ = volOffset_;
  }
  // Volumes finished so far are final: report them.
  void commit();
  // Flushes and closes; reports the last volume (X.zip).
  Result close();
  // Closes without reporting (archive lost).
  void abandon();
  bool isOpen() const { return fd_ >= 0; }
  bool split() const { return disk_ > 0; }

  std::function<void(const std::filesystem::path&)> onVolume;

 private:
  int create(const std::filesystem::path& p) const;
  Result flush();
  Result nextVolume();
  Result fail(const std::string& what, const std::filesystem::path& p, int err);
  Result rawWrite(const unsigned char* p, std::size_t n);

  std::filesystem::path archive_;
  std::uint64_t threshold_ = 0;
  unsigned mode_ = 0600;
  bool marker_ = false;
  int fd_ = -1;
  std::uint32_t disk_ = 0;
  std::uint64_t volOffset_ = 0;  // logical offset in the current volume (flushed + buffered)
  bool inRun_ = false;
  std::uint64_t runStart_ = 0;  // where the current entry's data began in this volume
  std::vector<unsigned char> buf_;
  std::size_t used_ = 0;
  std::vector<std::pair<std::uint32_t, std::filesystem::path>> pending_;
};

}  // namespace zipw
