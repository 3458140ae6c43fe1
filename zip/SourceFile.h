// Files read into the archive. With the volume sink, the only place the ZIP writer touches the
// file system directly.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace zipw {

struct FileFacts {
  bool regular = false;
  std::uint64_t size = 0;
  std::time_t mtime = 0;
  std::uint32_t mode = 0;  // Unix type and permission bits
};

// 0, or the errno of the failure.
int fileFacts(const char* p, FileFacts& out);

// A file on its way into the archive: path, stored name and, once known, what stat said. A file
// found by walking the base folder keeps its stored name inside its path: the rest of the path
// from `nameAt` on (storedName then stays empty), one text less to make for every file.
struct QueuedFile {
  std::string path;
  std::string storedName;
  std::size_t nameAt = std::string::npos;
  FileFacts facts;
  int statError = -1;  // -1: not looked at yet

  std::string_view name() const {
    if (nameAt == std::string::npos) return storedName;
    return std::string_view(path).substr(nameAt);
  }
};
// "errno - text", the way the messages show a system error.
std::string errorText(int err);

class SourceFile {
 public:
  SourceFile() = default;
  ~SourceFile() { close(); }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // Opens for reading from the start to the end (`stream`: a large file, read ahead by the
  // system); false with error() set.
  bool open(const char* p, bool stream = false);
  // Up to `size` bytes, fewer only at the end of the file; -1 on failure (see error()).
  long long read(unsigned char* p, std::size_t size);
  int error() const { return err_; }
  void close();

 private:
  int fd_ = -1;
  int err_ = 0;
};

}  // namespace zipw
