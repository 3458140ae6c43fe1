// Zip64 limits: a file over 4 GiB and more than 65535 entries.
#include "ZipTestKit.h"
#include "zipw.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <sstream>

using namespace zipt;

namespace {

bool hasZip64End(const fs::path& zip) {
  auto bytes = readFile(zip);
  auto tail = bytes.substr(bytes.size() > 4096 ? bytes.size() - 4096 : 0);
  return tail.find(std::string("PK\x06\x06", 4)) != std::string::npos &&
         tail.find(std::string("PK\x06\x07", 4)) != std::string::npos;
}

// A sparse file of 4 GiB + 4 KiB whose last bytes are random: zeros through the parallel
// compressor, one entry with Zip64 sizes, plain and with AES-256. Checked by CRC or
// authentication code (unzip -t, 7zz t, bsdtar), not extracted.
TEST(ZipLimits, FileOver4GiB) {
  TempDir tmp;
  const std::uint64_t size = (4ull << 30) + 4096;
  auto big = tmp / "big.fbk";
  {
    int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    auto tail = makeData(Data::Random, 4096, 42);
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - 4096)), 4096);
    ::close(fd);
  }
  auto small = tmp / "after.txt";
  writeFile(small, "after the big one\n");
  const std::pair<std::string, zipw::Encryption> ways[] = {
      {"", zipw::Encryption::None},
      {"senha\xC3\xA7\xC3\xA3", zipw::Encryption::Aes256},
  };
  for (const auto& [pw, cipher] : ways) {
    SCOPED_TRACE(pw);
    zipw::Options o;  // all cores, default 1 GiB split off for this test
    o.splitThreshold = 0;
    zipw::Writer w(o);
    w.setEncryption(cipher, pw);
    auto zip = tmp / "big.zip";
    fs::remove(zip);
    ASSERT_TRUE(w.open(zip).ok());
    std::vector<zipw::FileItem> items = {{big, "big.fbk"}, {small, "after.txt"}};
    auto r = w.addFiles(items);
    ASSERT_TRUE(r.ok()) << r.message;
    ASSERT_TRUE(w.close().ok());
    EXPECT_LT(fs::file_size(zip), 64u << 20);
    verify(zip, {{"big.fbk", ""}, {"after.txt", ""}}, {pw, false, false, cipher}, tmp.path());
    auto line = zipinfoLine(zip, "big.fbk");  // the size comes from the Zip64 extra field
    EXPECT_NE(line.find(std::to_string(size)), std::string::npos) << line;
    EXPECT_EQ(entryMethod(zip, "big.fbk"), "l defN");
    auto p = run({"7zz", "e", "-so", "-p" + pw, zip.string(), "after.txt"});
    EXPECT_NE(p.out.find("after the big one\n"), std::string::npos) << p.out;
  }
}

// 70000 entries through the streaming API: the entry count needs the Zip64 end record.
TEST(ZipLimits, MoreThan65535Entries) {
  TempDir tmp;
  const int n = 70000;
  zipw::Options o;
  o.threads = 1;
  zipw::Writer w(o);
  auto zip = tmp / "many.zip";
  ASSERT_TRUE(w.open(zip).ok());
  std::vector<Expected> expected;
  for (int i = 0; i < n; ++i) {
    std::string name = "d" + std::to_string(i / 1000) + "/e" + std::to_string(i) + ".txt";
    std::string body = "entry " + std::to_string(i) + "\n";
    ASSERT_TRUE(w.beginEntry({name, 0, body.size()}).ok());
    ASSERT_TRUE(w.writeData(body.data(), body.size()).ok());
    ASSERT_TRUE(w.finishEntry().ok());
    expected.push_back({name, body});
  }
  ASSERT_TRUE(w.close().ok());
  EXPECT_EQ(w.entryCount(), static_cast<std::uint64_t>(n));
  EXPECT_TRUE(hasZip64End(zip));
  verify(zip, expected, {"", false, false}, tmp.path());
  for (int i : {0, 65535, 69999}) {
    auto p = run({"unzip", "-p", zip.string(), expected[i].name});
    EXPECT_EQ(p.out, expected[i].content);
  }
}

}  // namespace
