// ZIP writer: a format library that knows nothing of jobs (PKWARE APPNOTE 6.3).
//
// Two levels, shaped like libarchive:
//   - Writer: open(archive path) -> beginEntry / writeData / finishEntry, or addFile, -> close().
//     The writer manages split volumes, Zip64, encryption (WinZip AES-256 or the traditional
//     PKWARE cipher) and the central directory.
//   - Archive: the "add files, then save" model of the backup run. addFile only queues; save()
//     writes everything, firing progress (0..100 by input bytes) and "entry being written".
//
// Every operation returns a graded Result: Ok, Warning, EntryLost (that entry is not in the
// archive, the archive is still valid), ArchiveLost (the archive is abandoned; every later call
// answers ArchiveLost too). Messages are meant to be shown to the user after a caller's prefix.
//
// File I/O: the writer keeps its own (std::filesystem, and open/pread/pwrite in SourceFile.cpp
// and Volumes.cpp) instead of calling common/platform, so that it stays a library of its own
// that needs nothing of the programs. It is the one place besides common/platform where the
// system's file headers are included; the include check (tests/camadas) holds that.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zipw {

enum class Grade { Ok = 0, Warning = 1, EntryLost = 2, ArchiveLost = 3 };

struct Result {
  Grade grade = Grade::Ok;
  std::string message;  // empty when Ok

  bool ok() const { return grade == Grade::Ok; }
  // Ok and Warning both leave the entry in the archive.
  bool kept() const { return grade <= Grade::Warning; }
  static Result Ok() { return {}; }
  static Result make(Grade g, std::string m) { return {g, std::move(m)}; }
  // Keeps the worse grade; messages of both are kept, one a line.
  void merge(const Result& other);
};

// How the entries are encrypted, with the password given beside the choice (setEncryption).
//   Aes256       WinZip AES, AE-2 with a 256-bit key: the strong cipher, read by 7-Zip, WinZip,
//                WinRAR and libarchive (bsdtar), not by Info-ZIP unzip nor Windows Explorer.
//                The key is derived from the password's bytes as given, which must be its UTF-8
//                form: that is what those readers derive it from.
//   Traditional  PKWARE's traditional cipher (APPNOTE 6.1): read by every ZIP reader, but broken
//                by a known-plaintext attack given a few known bytes of any one entry. Its key
//                is the password's bytes as given; readers key it with the bytes of the
//                password in their own code page (velbrak gives Windows-1252, what Windows
//                readers use).
//   None         no encryption (so is an empty password, whatever the choice).
enum class Encryption { None, Traditional, Aes256 };

inline constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};
inline constexpr std::uint64_t kDefaultSplit = 1073741824;  // 1 GiB

struct Options {
  // Volume size limit; an archive that would grow past it is written as X.z01, X.z02, ..., X.zip.
  // 0 means never split.
  std::uint64_t splitThreshold = kDefaultSplit;
  // Worker threads for compression; 0 means one for each processor this process may run on
  // (its affinity: all of the machine's unless taskset or a container says less); 1 = no threads.
  unsigned threads = 0;
  int level = 6;                     // deflate level: 1 fastest, 9 smallest (to 12); 6 "normal"
  std::size_t chunkSize = 1u << 20;  // unit of parallel compression (>= 64 KiB)
  // Upper bound of the whole archive's size when known (Archive::save computes it). It decides
  // whether the split signature is written at the start of the first volume.
  std::uint64_t totalSizeHint = kUnknownSize;
  // Each volume's path once it has its final name: X.z01, X.z02, ..., and X.zip last.
  std::function<void(const std::filesystem::path&)> onNewVolume;
  // Stored name of an entry when its data starts being written.
  std::function<void(const std::string&)> onEntry;
  // Input bytes of the entries written so far (cumulative, never decreasing).
  std::function<void(std::uint64_t)> onInputBytes;
  // Asked before each chunk or batch of small files is handed to the workers; true abandons the
  // archive (ArchiveLost, "Compactação cancelada"), the volumes written so far stay for the
  // caller to remove.
  std::function<bool()> cancelled;
  // Permission bits of every file the writer makes (the archive and its volumes): each is
  // created with them, never wider on the way, and given exactly them whatever the umask
  // (a file system without Unix permissions keeps its own). The default is its owner's only.
  unsigned fileMode = 0600;
};

struct EntryInfo {
  std::string name;                       // stored name, "/" separators, UTF-8 or ASCII
  std::uint32_t dosDateTime = 0;          // (date << 16) | time; 0 = now
  std::uint64_t sizeHint = kUnknownSize;  // expected input size; unknown allows Zip64 sizes
  std::uint32_t unixMode = 0100644;       // stored in the external attributes
};

struct FileItem {
  std::filesystem::path path;
  std::string storedName;
};

// DOS date-time of a moment in local time; times before 1980 become 1980-01-01 00:00.
std::uint32_t dosDateTime(std::time_t t);
// Stored name of `file` relative to `base`: root and "."/".." parts removed, "/" separators.
std::string storedName(const std::filesystem::path& file, const std::filesystem::path& base);
// Volume name of a split archive: number 1 of "X.zip" is "X.z01".
std::filesystem::path volumeName(const std::filesystem::path& archive, unsigned number);

struct QueuedFile;
class Writer;
// The archive's own way in: files it has already looked at, moved into the archive.
Result addQueuedFiles(Writer& w, std::span<QueuedFile> files);

class Writer {
 public:
  explicit Writer(Options options = {});
  ~Writer();  // closes an open archive
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // The cipher of the entries and the password's bytes (see Encryption for which bytes each
  // cipher takes); an empty password means no encryption. For the archives opened after it.
  // The writer keeps its own copy of the password and wipes it, and every key made from it,
  // when done.
  void setEncryption(Encryption encryption, std::string_view password);

  Result open(const std::filesystem::path& archive);
  Result beginEntry(const EntryInfo& info);
  Result writeData(const void* data, std::size_t size);
  Result finishEntry();
  // Convenience: one file from disk under the given stored name.
  Result addFile(const std::filesystem::path& file, const std::string& storedName);
  // Several files, compressed concurrently and written in order. Returns the worst grade;
  // problems() lists every non-Ok result of the batch.
  Result addFiles(std::span<const FileItem> files);
  // Writes the central directory and the end records; fires the last volume callback.
  Result close();

  const std::vector<Result>& problems() const;
  std::uint64_t entryCount() const;

  struct Impl;

 private:
  friend Result addQueuedFiles(Writer& w, std::span<QueuedFile> files);
  std::unique_ptr<Impl> impl_;
};

class Archive {
 public:
  explicit Archive(Options options = {});
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // As Writer::setEncryption; for the archives saved (or streams begun) after it.
  void setEncryption(Encryption encryption, std::string_view password);
  std::function<void(int)> onProgress;  // 0..100
  // Input bytes of the queued files written so far, of their total, as save() goes on.
  std::function<void(std::uint64_t done, std::uint64_t total)> onBytes;
  std::function<void(const std::string&)> onEntry;                // stored name
  std::function<void(const std::filesystem::path&)> onNewVolume;  // every volume, in order

  // Names the archive; nothing is written before save().
  Result open(const std::filesystem::path& archive);
  // Folder the stored names are relative to; fails (EntryLost grade) when it is not a folder.
  Result setBaseFolder(const std::filesystem::path& folder);
  // Queues a file (once per path); the stored name is relative to the base folder.
  Result addFile(const std::filesystem::path& file);
  Result addFile(const std::filesystem::path& file, const std::string& storedName);
  // Queues a file by a path as a folder walk gives it (the text is taken over): the same as
  // addFile(path), without making a path object of it.
  Result addPath(std::string&& file);
  // One entry written from a stream as its bytes arrive, before the queued files: the archive
  // is opened at once (so the split signature is written whenever splitting is on, as the
  // size is not known yet); save() then adds the queued files after it.
  Result beginStream(const EntryInfo& info);
  Result writeStream(const void* data, std::size_t size);
  Result finishStream();
  // Writes every queued file; the queue is emptied.
  Result save();
  // Gives up an archive being written: nothing more is written; the volumes written so far
  // stay for the caller to remove.
  void abandon();
  const std::vector<Result>& problems() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zipw
