// The writer's API: stored names, DOS time, volume names, graded failures, progress and entry
// callbacks, the split signature, the streaming entries, thread-count independence and the
// cancel check.
#include "Compressor.h"
#include "ZipTestKit.h"
#include "zipw.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zipt;
using zipw::Grade;

namespace {

TEST(ZipNames, StoredNames) {
  struct Row {
    const char* file;
    const char* base;
    const char* want;
  };
  const Row rows[] = {
      {"/srv/Mirvato/backup.fbk", "/srv/Mirvato", "backup.fbk"},
      {"/srv/Mirvato/Usuario/docs/a.txt", "/srv/Mirvato/Usuario/", "docs/a.txt"},
      {"/srv/u/./x/../y.txt", "/srv/u", "y.txt"},
      {"/srv/other/z.txt", "/srv/u", "srv/other/z.txt"},
      {"/x.fbk", "", "x.fbk"},
      {"rel/../../up.txt", "", "up.txt"},
      {"/srv/u/ação/relatório.txt", "/srv/u", "ação/relatório.txt"},
  };
  for (const auto& r : rows) EXPECT_EQ(zipw::storedName(r.file, r.base), r.want) << r.file;
}

TEST(ZipNames, VolumeNames) {
  EXPECT_EQ(zipw::volumeName("/d/2109081530.zip", 1), "/d/2109081530.z01");
  EXPECT_EQ(zipw::volumeName("/d/X.zip", 12), "/d/X.z12");
  EXPECT_EQ(zipw::volumeName("/d/X.zip", 100), "/d/X.z100");
}

TEST(ZipNames, DosDateTime) {
  std::tm tm{};
  tm.tm_year = 121, tm.tm_mon = 8, tm.tm_mday = 8, tm.tm_hour = 15, tm.tm_min = 30, tm.tm_sec = 58;
  tm.tm_isdst = -1;
  auto v = zipw::dosDateTime(std::mktime(&tm));
  EXPECT_EQ(v >> 25, 41u);                       // 2021
  EXPECT_EQ((v >> 21) & 15, 9u);                 // September
  EXPECT_EQ((v >> 16) & 31, 8u);                 // 8th
  EXPECT_EQ((v >> 11) & 31, 15u);                // 15 h
  EXPECT_EQ((v >> 5) & 63, 30u);                 // 30 min
  EXPECT_EQ(v & 31, 29u);                        // 58 s / 2
  EXPECT_EQ(zipw::dosDateTime(0), (33u << 16));  // before 1980: 1980-01-01 00:00
}

// Failures are graded: an archive that cannot be written is lost; a file that cannot be read
// loses only its entry, and the archive stays valid.
TEST(ZipFailures, GradedResults) {
  TempDir tmp;
  writeFile(tmp / "src/ok.txt", "fine\n");
  writeFile(tmp / "afile", "x");
  struct Row {
    const char* label;
    fs::path archive;
    fs::path extra;  // a further file to add
    Grade want;
  };
  const Row rows[] = {
      {"parent is a file", tmp / "afile/X.zip", {}, Grade::ArchiveLost},
      {"missing folder", tmp / "no/such/dir/X.zip", {}, Grade::ArchiveLost},
      {"disk full", "/dev/full", {}, Grade::ArchiveLost},
      {"missing source file", tmp / "out1.zip", tmp / "src/gone.txt", Grade::EntryLost},
  };
  const auto device = fs::status("/dev/full").permissions();
  for (const auto& r : rows) {
    zipw::Archive a;
    ASSERT_TRUE(a.open(r.archive).ok());
    ASSERT_TRUE(a.setBaseFolder(tmp / "src").ok());
    a.addFile(tmp / "src/ok.txt");
    if (!r.extra.empty()) a.addFile(r.extra);
    auto res = a.save();
    EXPECT_EQ(res.grade, r.want) << r.label << ": " << res.message;
    EXPECT_FALSE(res.message.empty()) << r.label;
    if (r.want == Grade::EntryLost) {
      EXPECT_NE(res.message.find("gone.txt"), std::string::npos) << res.message;
      verify(r.archive, {{"ok.txt", "fine\n"}}, {}, tmp.path());
    }
  }
  EXPECT_EQ(fs::status("/dev/full").permissions(), device) << "a device written to keeps its mode";
  if (::geteuid() != 0) {  // root writes anywhere
    fs::create_directories(tmp / "ro");
    fs::permissions(tmp / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    zipw::Archive a;
    a.open(tmp / "ro/X.zip");
    a.addFile(tmp / "src/ok.txt", "ok.txt");
    EXPECT_EQ(a.save().grade, Grade::ArchiveLost);
    fs::permissions(tmp / "ro", fs::perms::owner_all);
  }
  zipw::Archive a;
  EXPECT_EQ(a.setBaseFolder(tmp / "missing").grade, Grade::EntryLost);
}

TEST(ZipFailures, StreamingMisuseAndLostArchive) {
  TempDir tmp;
  zipw::Writer w;
  EXPECT_EQ(w.beginEntry({"a.txt"}).grade, Grade::ArchiveLost);  // not open
  ASSERT_TRUE(w.open(tmp / "s.zip").ok());
  EXPECT_EQ(w.writeData("x", 1).grade, Grade::EntryLost);  // no entry
  EXPECT_EQ(w.beginEntry({""}).grade, Grade::EntryLost);   // empty name
  ASSERT_TRUE(w.beginEntry({"a.txt"}).ok());
  EXPECT_EQ(w.beginEntry({"b.txt"}).grade, Grade::EntryLost);  // previous not finished
  ASSERT_TRUE(w.writeData("abc", 3).ok());
  ASSERT_TRUE(w.finishEntry().ok());
  ASSERT_TRUE(w.close().ok());
  verify(tmp / "s.zip", {{"a.txt", "abc"}}, {}, tmp.path());

  zipw::Writer full;
  ASSERT_TRUE(full.open("/dev/full").ok());
  ASSERT_TRUE(full.beginEntry({"big.bin"}).ok());
  auto data = makeData(Data::Random, 4u << 20, 3);
  auto r = full.writeData(data.data(), data.size());
  if (r.ok()) r = full.finishEntry();
  EXPECT_EQ(r.grade, Grade::ArchiveLost) << r.message;
  EXPECT_NE(r.message.find("No space left"), std::string::npos) << r.message;
  EXPECT_EQ(full.beginEntry({"next"}).grade, Grade::ArchiveLost);
  EXPECT_EQ(full.close().grade, Grade::ArchiveLost);
}

// "Add files, then save": progress by input bytes from 0 to 100, the entries in order, and no
// split signature when the archive cannot reach the threshold.
TEST(ZipArchive, ProgressAndEntryCallbacks) {
  TempDir tmp;
  std::vector<std::string> names = {"a.txt", "big.txt", "c/d.bin", "e.txt"};
  std::vector<std::size_t> sizes = {1000, 5u << 20, 300000, 0};
  zipw::Options o;
  o.threads = 4;
  zipw::Archive a(o);
  std::vector<int> progress;
  std::vector<std::string> entries;
  a.onProgress = [&](int p) { progress.push_back(p); };
  a.onEntry = [&](const std::string& n) { entries.push_back(n); };
  ASSERT_TRUE(a.open(tmp / "p.zip").ok());
  std::vector<Expected> expected;
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto bytes = makeData(i == 2 ? Data::Random : Data::Text, sizes[i], i + 7);
    writeFile(tmp / "src" / names[i], bytes);
    expected.push_back({names[i], bytes});
  }
  ASSERT_TRUE(a.setBaseFolder(tmp / "src").ok());
  for (const auto& n : names) a.addFile(tmp / "src" / n);
  a.addFile(tmp / "src" / names[0]);  // once
  ASSERT_TRUE(a.save().ok());
  EXPECT_EQ(entries, names);
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(readFile(tmp / "p.zip").substr(0, 4), std::string("PK\x03\x04"));
  verify(tmp / "p.zip", expected, {}, tmp.path());
}

// Paths queued as a folder walk gives them (addPath) make the very archive addFile makes: the
// same stored names in the same order, a path queued once whatever its spelling, a file outside
// the base folder named by its whole path.
TEST(ZipArchive, PathsFromAWalkMakeTheSameArchive) {
  TempDir tmp;
  const std::string base = (tmp / "src").string();
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.txt", "alfa"}, {"d/b.txt", std::string(3000, 'b')}, {"ação/c.txt", "cê"}, {"e", ""}};
  for (const auto& [name, bytes] : files) writeFile(tmp / "src" / name, bytes);
  writeFile(tmp / "fora/z.txt", "zeta");
  const std::vector<std::string> paths = {
      base + "/a.txt",      base + "/d/b.txt",    base + "/./d/b.txt",           base + "/d//b.txt",
      base + "/ação/c.txt", base + "/d/../a.txt", (tmp / "fora/z.txt").string(), base + "/e",
      base + "/a.txt"};
  std::vector<std::vector<std::string>> names(2);
  for (int way = 0; way < 2; ++way) {
    zipw::Options o;
    o.threads = 3;
    zipw::Archive a(o);
    a.onEntry = [&](const std::string& n) { names[way].push_back(n); };
    ASSERT_TRUE(a.open(tmp / (way ? "path.zip" : "file.zip")).ok());
    ASSERT_TRUE(a.setBaseFolder(base).ok());
    for (std::string p : paths) ASSERT_TRUE((way ? a.addPath(std::move(p)) : a.addFile(p)).ok());
    ASSERT_TRUE(a.save().ok());
  }
  const std::string fora = zipw::storedName(tmp / "fora/z.txt", base);
  EXPECT_EQ(names[0], (std::vector<std::string>{"a.txt", "d/b.txt", "ação/c.txt", fora, "e"}));
  EXPECT_EQ(names[1], names[0]);
  EXPECT_EQ(readFile(tmp / "path.zip"), readFile(tmp / "file.zip"));
  std::vector<Expected> expected;
  expected.reserve(files.size() + 1);
  for (const auto& [name, bytes] : files) expected.push_back({name, bytes});
  expected.push_back({fora, "zeta"});
  verify(tmp / "path.zip", expected, {}, tmp.path());
}

// Streaming entries of unknown size (data descriptor, Zip64 local sizes), written in small
// pieces, plain and with either cipher; with a split threshold and no size hint the one-segment
// marker starts the file.
TEST(ZipWriter, StreamingEntriesUnknownSize) {
  TempDir tmp;
  const std::pair<std::string, zipw::Encryption> ways[] = {
      {"", zipw::Encryption::None},
      {"s\xEAnha", zipw::Encryption::Traditional},
      {"senha\xC3\xA7\xC3\xA3", zipw::Encryption::Aes256},
  };
  for (const auto& [pw, cipher] : ways) {
    SCOPED_TRACE(pw);
    zipw::Options o;
    o.threads = 3;
    o.chunkSize = 65536;
    zipw::Writer w(o);
    w.setEncryption(cipher, pw);
    auto zip = tmp / "stream.zip";
    fs::remove(zip);
    ASSERT_TRUE(w.open(zip).ok());
    std::vector<Expected> expected;
    for (int k = 0; k < 3; ++k) {
      auto bytes = makeData(k == 1 ? Data::Random : Data::Text, 200000 + 77 * k, 50 + k);
      std::string name = "s" + std::to_string(k) + ".dat";
      ASSERT_TRUE(w.beginEntry({name}).ok());
      for (std::size_t off = 0; off < bytes.size(); off += 1000)
        ASSERT_TRUE(w.writeData(bytes.data() + off, std::min<std::size_t>(1000, bytes.size() - off)).ok());
      ASSERT_TRUE(w.finishEntry().ok());
      expected.push_back({name, bytes});
    }
    ASSERT_TRUE(w.close().ok());
    EXPECT_EQ(readFile(zip).substr(0, 4), "PK00");
    verify(zip, expected, {pw, false, true, cipher}, tmp.path());
    for (const auto& e : expected)
      EXPECT_EQ(entryMethod(zip, e.name), e.name == "s1.dat" ? "l stor" : "l defN");
  }
}

// Every file the writer makes (the archive and each volume) has the caller's permission bits,
// its owner's only by default: already while its first entry is written, whatever the umask,
// and also when it replaces a file that was readable by all.
TEST(ZipWriter, FilesGetTheCallersMode) {
  TempDir tmp;
  const auto bytes = makeData(Data::Random, 300000, 8);
  writeFile(tmp / "src/r.bin", bytes);
  struct Row {
    const char* label;
    unsigned mode;  // 0: the default
    mode_t umask;
    unsigned want;
  };
  const Row rows[] = {
      {"default", 0, 022, 0600},
      {"default, no umask", 0, 0, 0600},
      {"group may read", 0640, 022, 0640},
      {"group may read, strict umask", 0640, 077, 0640},
  };
  auto modeOf = [](const fs::path& p) { return static_cast<unsigned>(fs::status(p).permissions()) & 0777; };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    zipw::Options o;
    if (r.mode) o.fileMode = r.mode;
    o.splitThreshold = 100000;
    o.chunkSize = 65536;
    fs::create_directories(tmp / r.label);
    const auto zip = tmp / r.label / "X.zip";
    writeFile(zip, "an older file of that name");
    fs::permissions(zip, fs::perms::all);
    std::vector<fs::path> volumes;
    std::vector<unsigned> whileWritten;
    o.onNewVolume = [&](const fs::path& p) { volumes.push_back(p); };
    o.onEntry = [&](const std::string&) { whileWritten.push_back(modeOf(zip)); };
    const mode_t before = ::umask(r.umask);
    {
      zipw::Writer w(o);
      w.setEncryption(zipw::Encryption::Aes256, "senha");
      EXPECT_TRUE(w.open(zip).ok());
      EXPECT_TRUE(w.addFile(tmp / "src/r.bin", "r.bin").ok());
      EXPECT_TRUE(w.close().ok());
    }
    ::umask(before);
    EXPECT_EQ(whileWritten, std::vector<unsigned>{r.want});
    ASSERT_GE(volumes.size(), 3u);
    for (const auto& v : volumes) EXPECT_EQ(modeOf(v), r.want) << v;
  }
  verify(tmp / "default" / "X.zip", {{"r.bin", bytes}}, {"senha", true, true, zipw::Encryption::Aes256},
         tmp.path());
}

// The chunking does not depend on the thread count, so neither do the bytes of the archive.
// The default thread count is the processors this process may run on (taskset, a container),
// not the machine's: more threads than those only take turns with the program feeding them.
TEST(ZipWriter, DefaultThreadsFollowTheAffinity) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned onOne = zipw::usableProcessors();
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(onOne, 1u);
  EXPECT_EQ(zipw::usableProcessors(), static_cast<unsigned>(CPU_COUNT(&all)));
}

TEST(ZipWriter, SameBytesWhateverTheThreadCount) {
  TempDir tmp;
  std::vector<zipw::FileItem> items;
  int i = 0;
  for (auto [kind, size] : {std::pair{Data::Text, 3u << 20},
                            {Data::Random, 2u << 20},
                            {Data::Text, 5000u},
                            {Data::Mixed, 3u << 20}}) {
    auto p = tmp / ("f" + std::to_string(i++));
    writeFile(p, makeData(kind, size, i));
    items.push_back({p, p.filename().string()});
  }
  for (int k = 0; k < 600; ++k) {  // several batches of small files
    auto p = tmp / ("small" + std::to_string(k));
    writeFile(p, makeData(k % 7 ? Data::Text : Data::Random, 100 + k * 37 % 9000, 1000 + k));
    items.push_back({p, p.filename().string()});
  }
  std::string first;
  for (unsigned threads : {1u, 2u, 8u}) {
    zipw::Options o;
    o.threads = threads;
    zipw::Writer w(o);
    auto zip = tmp / ("t" + std::to_string(threads) + ".zip");
    ASSERT_TRUE(w.open(zip).ok());
    ASSERT_TRUE(w.addFiles(items).ok());
    ASSERT_TRUE(w.close().ok());
    if (first.empty()) first = readFile(zip);
    else EXPECT_TRUE(readFile(zip) == first) << threads << " threads";
  }
  std::vector<Expected> expected;
  expected.reserve(items.size());
  for (const auto& it : items) expected.push_back({it.storedName, readFile(it.path)});
  fs::create_directories(tmp / "check");
  verify(tmp / "t1.zip", expected, {}, tmp / "check");
}

}  // namespace

// A cancel check is asked between chunks and batches; its "yes" abandons the archive at once,
// in the middle of a file as between small files.
TEST(ZipFailures, CancelledBetweenChunks) {
  TempDir tmp;
  writeFile(tmp / "src/big.txt", makeData(Data::Text, 600000, 7));
  for (int i = 0; i < 30; ++i) writeFile(tmp / ("src/s" + std::to_string(i)), makeData(Data::Text, 3000, i));
  for (int when : {3, 12}) {
    int asked = 0;
    zipw::Options o;
    o.threads = 2;
    o.chunkSize = 65536;
    o.cancelled = [&] { return ++asked >= when; };
    zipw::Archive a(o);
    std::vector<std::string> entries;
    a.onEntry = [&](const std::string& n) { entries.push_back(n); };
    ASSERT_TRUE(a.open(tmp / "c.zip").ok());
    ASSERT_TRUE(a.setBaseFolder(tmp / "src").ok());
    ASSERT_TRUE(a.addFile(tmp / "src/big.txt").ok());
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(a.addFile(tmp / ("src/s" + std::to_string(i))).ok());
    auto r = a.save();
    EXPECT_EQ(r.grade, Grade::ArchiveLost) << when;
    EXPECT_EQ(r.message, "Compactação cancelada");
    EXPECT_EQ(asked, when);  // never asked again once it said yes
    EXPECT_LE(entries.size(), 1u);
  }
}
