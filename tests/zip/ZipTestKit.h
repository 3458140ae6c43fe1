// Helpers of the ZIP writer tests: a temporary folder, test data, child processes, and the
// independent readers (Info-ZIP unzip and zip, 7-Zip, libarchive's bsdtar) that judge every
// archive.
#pragma once

#include "zipw.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zipt {

namespace fs = std::filesystem;

struct Run {
  int rc = -1;
  std::string out;  // stdout and stderr together
};

// Runs a program (no shell) with LC_ALL=C.UTF-8; optional working folder.
Run run(const std::vector<std::string>& argv, const fs::path& cwd = {});

// A fresh folder under $CORVANE_TEST_WORK (or /tmp), removed by the destructor unless
// ZIPT_KEEP is set (to look at a failing case's archives).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const fs::path& path() const { return p_; }
  fs::path operator/(const std::string& s) const { return p_ / s; }

 private:
  fs::path p_;
};

enum class Data { Text, Random, Mixed };
// Deterministic bytes: Text compresses well, Random does not, Mixed has a compressible head of
// `head` bytes followed by random bytes (so the first chunk shrinks but the whole does not).
std::string makeData(Data kind, std::size_t size, std::uint64_t seed, std::size_t head = 2000);

void writeFile(const fs::path& p, const std::string& bytes);
std::string readFile(const fs::path& p);

struct Expected {
  std::string name;
  std::string content;
};

struct Check {
  std::string password;  // bytes; empty = none
  bool split = false;    // X.zip with X.z01...: merged with `zip -s 0` for unzip and bsdtar
  bool extract = true;   // compare extracted contents (otherwise bsdtar reads them to nowhere)
  zipw::Encryption cipher = zipw::Encryption::Traditional;  // of a password
};

// Tests `zip` with unzip -t, 7zz t and (without a password) zip -T, lists its names, extracts
// with unzip, 7zz and bsdtar and compares. An AES archive must be refused by unzip (which has
// no AES), and 7zz must refuse a wrong password.
// Reports failures through GoogleTest; returns the archive Info-ZIP unzip read (merged if split).
fs::path verify(const fs::path& zip, const std::vector<Expected>& files, const Check& how,
                const fs::path& work);

// `zipinfo` line of one entry (method, sizes), for checks of the chosen method.
std::string zipinfoLine(const fs::path& zip, const std::string& name);
// How an entry is written, as zipinfo shows it: "-" exact local header or "l" data descriptor,
// and the compression ("defN", "stor"). An AES entry (method 99) must carry the AE-2 record of
// AES-256 with a CRC of 0; its compression is the one that record names, or the text says what
// is wrong.
std::string entryMethod(const fs::path& zip, const std::string& name);

}  // namespace zipt
