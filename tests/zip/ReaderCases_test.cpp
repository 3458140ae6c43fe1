// Every kind of archive the writer makes, judged by the independent readers: a table of cases.
#include "ZipTestKit.h"
#include "zipw.h"

#include <gtest/gtest.h>

using namespace zipt;

namespace {

struct InputFile {
  std::string name;
  Data kind;
  std::size_t size;
  std::size_t head = 2000;  // Mixed: compressible bytes first
};

// The first rows of cases() fill this struct by position and the AES rows by designated
// initialisers, which must follow the declaration order, so a field moved or inserted in the
// middle upsets both.
struct Case {
  std::string label;
  unsigned threads;
  std::string password;
  std::uint64_t split = 0;
  std::size_t chunk = 1u << 20;
  std::vector<InputFile> files;
  std::size_t smallCount = 0;  // generated small text files in subfolders
  // stored name, zipinfo's descriptor flag and method
  std::vector<std::pair<std::string, std::string>> methods;
  // A lower bound only: the split bag holds about 1.5 million bytes, nearly all random, which is
  // over 22 volumes of 65536.
  unsigned minVolumes = 1;
  zipw::Encryption cipher = zipw::Encryption::Traditional;  // of the password
};

// A hex escape takes all the hex digits that follow; the o after E3 is not one, so the literal is
// three bytes long.
const std::string kPw1252 = "\xE7\xE3o";              // "ção" in Windows-1252
const std::string kPwUtf8 = "senha\xC3\xA7\xC3\xA3";  // "senhaçã" in UTF-8, as AES takes it
constexpr auto kAes = zipw::Encryption::Aes256;

// Against the 1 MiB chunk of the cases that use it, big.txt is 3.5 chunks, big.bin three chunks
// and 100 bytes, and mixed.bin eight chunks with only its first 700 bytes compressible. The other
// files fit in one chunk.
std::vector<InputFile> mixedBag() {
  return {{"a.txt", Data::Text, 10000},
          {"dir/sub/b.bin", Data::Random, 5000},
          {"empty.txt", Data::Text, 0},
          {"big.txt", Data::Text, 3 * 1048576 + 524288},
          {"big.bin", Data::Random, 3 * 1048576 + 100},
          {"mixed.bin", Data::Mixed, std::size_t{8} * 1048576, 700},
          {"ação/relatório ü.txt", Data::Text, 2000},
          {"日本語.txt", Data::Text, 100}};
}

// The two non-ASCII names are not listed, so their method goes unchecked; verify() still compares
// their names and contents.
std::vector<std::pair<std::string, std::string>> mixedBagMethods() {
  // "-" exact local header, "l" data descriptor; mixed.bin was deflated, did not shrink, and
  // was rewritten stored.
  return {{"a.txt", "- defN"},   {"dir/sub/b.bin", "- stor"}, {"empty.txt", "- stor"},
          {"big.txt", "l defN"}, {"big.bin", "l stor"},       {"mixed.bin", "- stor"}};
}

// For volumes and chunks of 65536 bytes: two of the 50000-byte files cannot share a volume whole,
// span.bin needs at least four volumes (200000 / 65536 is just over 3), and mixed64.bin is 16
// chunks with 300 bytes of text in front.
std::vector<InputFile> splitBag() {
  std::vector<InputFile> v;
  for (int i = 1; i <= 5; ++i) v.push_back({"p" + std::to_string(i) + ".bin", Data::Random, 50000});
  v.push_back({"t.txt", Data::Text, 20000});
  v.push_back({"e.txt", Data::Text, 0});
  v.push_back({"span.bin", Data::Random, 200000});
  v.push_back({"mixed64.bin", Data::Mixed, 1048576, 300});
  return v;
}

std::vector<Case> cases() {
  return {
      {"plain_1thread", 1, "", 0, 1u << 20, mixedBag(), 0, mixedBagMethods()},
      {"plain_4threads", 4, "", 0, 1u << 20, mixedBag(), 0, mixedBagMethods()},
      {"password_1thread", 1, kPw1252, 0, 1u << 20, mixedBag(), 0, mixedBagMethods()},
      {"password_6threads", 6, kPw1252, 0, 1u << 20, mixedBag(), 300, mixedBagMethods()},
      {"split_1thread",
       1,
       "",
       65536,
       65536,
       splitBag(),
       0,
       {{"t.txt", "- defN"}, {"mixed64.bin", "- stor"}, {"span.bin", "l stor"}},
       3},
      {"split_password_4threads",
       4,
       kPw1252,
       65536,
       65536,
       splitBag(),
       0,
       {{"t.txt", "- defN"}, {"mixed64.bin", "- stor"}, {"span.bin", "l stor"}},
       3},
      {"many_small_8threads", 8, "", 0, 1u << 20, {{"one.txt", Data::Text, 100}}, 2000, {}},
      // WinZip AES-256: every kind of entry, small files sealed by the workers, split volumes.
      {.label = "aes_1thread",
       .threads = 1,
       .password = kPwUtf8,
       .files = mixedBag(),
       .methods = mixedBagMethods(),
       .cipher = kAes},
      {.label = "aes_8threads",
       .threads = 8,
       .password = kPwUtf8,
       .files = mixedBag(),
       .smallCount = 300,
       .methods = mixedBagMethods(),
       .cipher = kAes},
      {.label = "split_aes_4threads",
       .threads = 4,
       .password = kPwUtf8,
       .split = 65536,
       .chunk = 65536,
       .files = splitBag(),
       .methods = {{"t.txt", "- defN"}, {"mixed64.bin", "- stor"}, {"span.bin", "l stor"}},
       .minVolumes = 3,
       .cipher = kAes},
  };
}

class ReaderCases : public ::testing::TestWithParam<Case> {};

TEST_P(ReaderCases, ReadersAcceptAndContentMatches) {
  const Case& c = GetParam();
  TempDir tmp;
  auto src = tmp / "src";
  std::vector<Expected> expected;
  std::vector<fs::path> paths;
  std::uint64_t seed = 1;
  // Keeps the file on disk, the expected entry and the path to add in step, so that verify()
  // judges exactly what was archived.
  auto add = [&](const std::string& name, const std::string& bytes) {
    writeFile(src / fs::u8path(name), bytes);
    expected.push_back({name, bytes});
    paths.push_back(src / fs::u8path(name));
  };
  for (const auto& f : c.files) add(f.name, makeData(f.kind, f.size, seed++, f.head));
  // Sizes run from 50 to 5049 bytes, far below a chunk: i = 1 gives 50 + 2919 = 2969. A hundred
  // files go into each folder, so file 250 is n2/f250.txt.
  for (std::size_t i = 0; i < c.smallCount; ++i)
    add("n" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".txt",
        makeData(Data::Text, 50 + (i * 7919) % 5000, seed++));

  zipw::Options o;
  o.threads = c.threads;
  o.splitThreshold = c.split;
  o.chunkSize = c.chunk;
  zipw::Archive a(o);
  std::vector<fs::path> volumes;
  a.onNewVolume = [&](const fs::path& p) { volumes.push_back(p); };
  a.setEncryption(c.cipher, c.password);
  // The archive gets a folder of its own because the check below counts everything found in it as
  // a volume.
  fs::create_directories(tmp / "out");
  auto zip = tmp / "out" / "X.zip";
  ASSERT_TRUE(a.open(zip).ok());
  // addFile() is given only a path here, while the expected names are relative to src, such as
  // n0/f1.txt.
  ASSERT_TRUE(a.setBaseFolder(src).ok());
  for (const auto& p : paths) ASSERT_TRUE(a.addFile(p).ok());
  auto r = a.save();
  ASSERT_TRUE(r.ok()) << r.message;

  // Volumes: reported in order, exactly the files present, none above the threshold.
  std::vector<fs::path> want;
  // The numbered volumes come first and X.zip last: three volumes mean volumeName 1, volumeName 2,
  // X.zip. An unsplit archive reports X.zip alone.
  for (unsigned i = 1; i < volumes.size(); ++i) want.push_back(zipw::volumeName(zip, i));
  want.push_back(zip);
  EXPECT_EQ(volumes, want);
  std::size_t present = 0;
  for (const auto& e : fs::directory_iterator(tmp / "out")) {
    ++present;
    if (c.split) {
      EXPECT_LE(fs::file_size(e.path()), c.split) << e.path();
    }
  }
  // Catches a volume that was written but not reported, and a temporary file left behind.
  EXPECT_EQ(present, volumes.size());
  EXPECT_GE(volumes.size(), c.minVolumes);
  if (c.split) {
    // A split archive opens with the spanning signature, ahead of the first local header.
    EXPECT_EQ(readFile(zipw::volumeName(zip, 1)).substr(0, 4), std::string("PK\x07\x08"));
  } else {
    EXPECT_EQ(volumes.size(), 1u);
  }

  verify(zip, expected, {c.password, c.split > 0, true, c.cipher}, tmp.path());
  // Looks at the archive as written, not at the merged copy verify() returns, since merging
  // rewrites it.
  for (const auto& [name, method] : c.methods) EXPECT_EQ(entryMethod(zip, name), method) << name;
}

// The label becomes part of the test name, so it must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Zip, ReaderCases, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& p) { return p.param.label; });

}  // namespace
