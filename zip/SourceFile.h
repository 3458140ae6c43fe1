// Files read into the archive. With the volume sink, the only place the ZIP writer touches the
// file system directly.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

namespace zipw {

struct FileFacts {
  bool regular = false;
  std::uint64_t size = 0;
  std::time_t mtime = 0;
  std::uint32_t mode = 0;  // Unix type and permission bits
};

// 0, or the errno of the failure.
int fileFacts(const std::filesystem::path& p, FileFacts& out);
// "errno - text", the way the messages show a system error.
std::string errorText(int err);

class SourceFile {
public:
  SourceFile() = default;
  ~SourceFile() { close(); }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // Opens for reading from the start to the end; false with error() set.
  bool open(const std::filesystem::path& p);
  // Up to `size` bytes, fewer only at the end of the file; -1 on failure (see error()).
  long long read(unsigned char* p, std::size_t size);
  int error() const { return err_; }
  void close();

private:
  int fd_ = -1;
  int err_ = 0;
};

}  // namespace zipw
