// Entries deflated in chunks and joined into one stream, small files written in batches: sizes
// on and around the chunk boundaries, every kind of data, with and without a password (either
// cipher) and split volumes, judged by the independent readers; and what a batch does with a file that goes
// away.
#include "ZipTestKit.h"
#include "zipw.h"

#include <gtest/gtest.h>

using namespace zipt;
using zipw::Grade;

namespace {

constexpr std::size_t kChunk = 65536;

struct Piece {
  Data kind;
  std::size_t size;
};

// Sizes that end a chunk exactly, one byte before or after, and several chunks long.
const std::vector<Piece> kPieces = {
    {Data::Text, 0},           {Data::Text, 1},
    {Data::Text, kChunk - 1},  {Data::Text, kChunk},
    {Data::Text, kChunk + 1},  {Data::Text, 3 * kChunk},
    {Data::Random, kChunk},    {Data::Random, 2 * kChunk + 1},
    {Data::Mixed, 4 * kChunk}, {Data::Text, 5 * kChunk + 12345},
};

struct Way {
  const char* label;
  unsigned threads;
  std::string password;
  std::uint64_t split;
  zipw::Encryption cipher = zipw::Encryption::Traditional;
};

// The same entries streamed through writeData in uneven pieces and added as files; the bytes
// of the archive do not depend on the thread count.
TEST(ZipChunks, BoundariesStreamedAndFromFiles) {
  TempDir tmp;
  std::vector<Expected> expected;
  std::vector<zipw::FileItem> items;
  std::uint64_t seed = 90;
  for (std::size_t i = 0; i < kPieces.size(); ++i) {
    auto bytes = makeData(kPieces[i].kind, kPieces[i].size, seed++, 700);
    std::string name = "c" + std::to_string(i) + ".dat";
    expected.push_back({"s/" + name, bytes});
    expected.push_back({"f/" + name, bytes});
    writeFile(tmp / name, bytes);
    items.push_back({tmp / name, "f/" + name});
  }
  const Way ways[] = {
      {"one thread", 1, "", 0},
      {"four threads", 4, "", 0},
      {"password", 3, "s\xEAnha", 0},
      {"split volumes", 2, "", 100000},
      {"AES-256, split volumes", 3, "senha\xC3\xA7\xC3\xA3", 100000, zipw::Encryption::Aes256},
  };
  std::string plain;
  for (const auto& s : ways) {
    SCOPED_TRACE(s.label);
    zipw::Options o;
    o.threads = s.threads;
    o.chunkSize = kChunk;
    o.splitThreshold = s.split;
    zipw::Writer w(o);
    w.setEncryption(s.cipher, s.password);
    fs::create_directories(tmp / s.label);
    auto zip = tmp / s.label / "X.zip";
    ASSERT_TRUE(w.open(zip).ok());
    std::size_t step = 1000;
    for (std::size_t i = 0; i < kPieces.size(); ++i) {
      const std::string& bytes = expected[2 * i].content;
      // A fixed time: "now" may cross a two-second DOS tick between the ways.
      ASSERT_TRUE(w.beginEntry({expected[2 * i].name, zipw::dosDateTime(1700000000)}).ok());
      for (std::size_t off = 0; off < bytes.size(); off += step, step = step * 7 % 40000 + 1)
        ASSERT_TRUE(w.writeData(bytes.data() + off, std::min(step, bytes.size() - off)).ok());
      auto r = w.finishEntry();
      ASSERT_TRUE(r.ok()) << expected[2 * i].name << ": " << r.message;
    }
    auto r = w.addFiles(items);
    ASSERT_TRUE(r.ok()) << r.message;
    ASSERT_TRUE(w.close().ok());
    verify(zip, expected, {s.password, s.split > 0, true, s.cipher}, tmp / s.label);
    if (!s.password.empty() || s.split) continue;
    if (plain.empty()) plain = readFile(zip);
    else EXPECT_TRUE(readFile(zip) == plain);
  }
  // A file of exactly one chunk is a whole entry; one byte more is written in chunks.
  auto zip = tmp / "one thread" / "X.zip";
  EXPECT_NE(zipinfoLine(zip, "f/c3.dat").find("- defN"), std::string::npos);
  EXPECT_NE(zipinfoLine(zip, "f/c4.dat").find("l defN"), std::string::npos);
  EXPECT_NE(zipinfoLine(zip, "f/c6.dat").find("- stor"), std::string::npos);  // random, whole
  EXPECT_NE(zipinfoLine(zip, "f/c7.dat").find("l stor"), std::string::npos);  // random, chunks
  EXPECT_NE(zipinfoLine(zip, "s/c3.dat").find("l defN"), std::string::npos);
}

// The archive looks at every file first; a batch of small files is read by a worker later.
// Files that vanish, turn into a folder or shrink in between lose their entry (or warn) and leave
// the rest of the archive whole. With one thread a batch is read when it is full: the first
// entry's notification comes after the second batch was read, before the later ones.
TEST(ZipChunks, BatchFilesThatChangeBeforeTheyAreRead) {
  TempDir tmp;
  std::vector<Expected> expected;
  zipw::Options o;
  o.threads = 1;
  o.chunkSize = kChunk;  // batches of nine such files
  zipw::Archive a(o);
  auto zip = tmp / "b.zip";
  ASSERT_TRUE(a.open(zip).ok());
  for (int i = 0; i < 40; ++i) {
    std::string name = "f" + std::to_string(100 + i) + ".txt";
    auto bytes = makeData(Data::Text, 1000, 300 + i);
    writeFile(tmp / "src" / name, bytes);
    ASSERT_TRUE(a.addFile(tmp / "src" / name, name).ok());
    if (i == 30 || i == 31) continue;
    expected.push_back({name, i == 32 ? bytes.substr(0, 10) : bytes});
  }
  std::vector<std::string> announced;
  a.onEntry = [&](const std::string& name) {
    if (announced.empty()) {
      fs::remove(tmp / "src" / "f130.txt");
      fs::remove(tmp / "src" / "f131.txt");
      fs::create_directory(tmp / "src" / "f131.txt");
      fs::resize_file(tmp / "src" / "f132.txt", 10);
    }
    announced.push_back(name);
  };
  auto r = a.save();
  EXPECT_EQ(r.grade, Grade::EntryLost);
  ASSERT_EQ(a.problems().size(), 3u) << r.message;
  EXPECT_NE(a.problems()[0].message.find("Não foi possível abrir '" + (tmp / "src/f130.txt").string()),
            std::string::npos)
      << a.problems()[0].message;
  EXPECT_NE(a.problems()[1].message.find("Erro ao ler '" + (tmp / "src/f131.txt").string()),
            std::string::npos)
      << a.problems()[1].message;
  EXPECT_EQ(a.problems()[2].grade, Grade::Warning);
  EXPECT_NE(a.problems()[2].message.find("mudou de tamanho"), std::string::npos);
  std::vector<std::string> names;
  names.reserve(expected.size());
  for (const auto& e : expected) names.push_back(e.name);
  EXPECT_EQ(announced, names);
  verify(zip, expected, {}, tmp.path());
}

}  // namespace
