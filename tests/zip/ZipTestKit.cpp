/*
 * Builds reproducible test files and has external programs judge the archives made from them. Each
 * tool is started through run(), which returns its exit code and combined output, and verify()
 * turns those results into GoogleTest failures. A split archive is first merged into one file for
 * the tools that need that, while 7-Zip gets the volumes themselves. The zipinfo helpers parse
 * that program's text output, so they depend on its column layout and wording.
 */
#include "ZipTestKit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace zipt {

// Besides the program's own exit code, rc is -1 when no pipe could be made, 126 when the working
// folder cannot be entered, 127 when the program cannot be started and 128 when a signal ended it.
Run run(const std::vector<std::string>& argv, const fs::path& cwd) {
  Run r;
  int fds[2];
  // Close-on-exec drops both original descriptors in the started program; the copies dup2() puts
  // on 1 and 2 stay open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return r;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    // A program that reads its standard input gets end of file instead of waiting on the terminal
    // of the test run.
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    // execvp() wants a null-terminated array of mutable pointers; they point into argv, which
    // outlives the call.
    std::vector<char*> a;
    a.reserve(argv.size() + 1);
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    ::execvp(a[0], a.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // The pipe is drained before waitpid(), because a child with more output than the pipe holds
  // would block and never exit. The loop ends once no write end is open, which is why the parent
  // closes its own first.
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
  return r;
}

TempDir::TempDir() {
  const char* w = std::getenv("CORVANE_TEST_WORK");
  // mkdtemp() replaces the six X in place, so tmpl holds the real folder name afterwards. The
  // parent folder must already exist.
  std::string tmpl = (fs::path(w && *w ? w : "/tmp") / "zipw-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  p_ = tmpl;
}

TempDir::~TempDir() {
  // Being set is enough, even to an empty value.
  if (std::getenv("ZIPT_KEEP")) return;
  // With an error code a failed removal does not throw out of the destructor.
  std::error_code ec;
  fs::remove_all(p_, ec);
}

// One generator seeded per call supplies every choice, so adding, dropping or reordering a draw
// changes the bytes for all seeds.
std::string makeData(Data kind, std::size_t size, std::uint64_t seed, std::size_t head) {
  std::mt19937_64 rng(seed);
  std::string s;
  s.reserve(size + 64);
  auto random = [&](std::size_t n) {
    while (n >= 8) {
      std::uint64_t v = rng();
      s.append(reinterpret_cast<const char*>(&v), 8);
      n -= 8;
    }
    while (n-- > 0) s.push_back(static_cast<char>(rng()));
  };
  auto text = [&](std::size_t n) {
    static const char* words[] = {"SELECT",  "cliente", "valor",     "INSERT INTO", "pedido", "data", "int",
                                  "return",  "0.00",    "descricao", "for (i = 0;", "{",      "}",    "nome",
                                  "estoque", "UPDATE",  "WHERE",     "codigo",      "status", "\n"};
    // Words are appended until the end is passed, then the excess is cut, so the size is exact and
    // the last word may be broken off. The 64 spare bytes reserved above cover the overshoot.
    std::size_t end = s.size() + n;
    while (s.size() < end) {
      s += words[rng() % 20];
      // About one word in seven is followed by a number instead of a space.
      s += (rng() % 7 == 0) ? std::to_string(rng() % 100000) : " ";
    }
    s.resize(end);
  };
  if (kind == Data::Text) text(size);
  else if (kind == Data::Random) random(size);
  else {
    // Taking the smaller value keeps the subtraction below from wrapping: a size of 100 with a
    // head of 700 gives 100 bytes of text and no random ones.
    text(std::min(head, size));
    random(size - std::min(head, size));
  }
  return s;
}

// ASSERT_TRUE returns from this function only, so the calling test runs on after a failed write.
void writeFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(f.good()) << p;
}

// A file that cannot be opened yields an empty string, just as an empty file does; compareTree()
// therefore checks existence first.
std::string readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

namespace {
// Sees only missing or different files; surplus entries are caught by the name list in verify().
void compareTree(const fs::path& dir, const std::vector<Expected>& files, const char* who) {
  for (const auto& e : files) {
    auto p = dir / fs::u8path(e.name);
    ASSERT_TRUE(fs::exists(p)) << who << ": missing " << e.name;
    // Compared as a bool so that a mismatch does not print megabytes of content.
    EXPECT_TRUE(readFile(p) == e.content) << who << ": content differs for " << e.name;
  }
}
}  // namespace

fs::path verify(const fs::path& zip, const std::vector<Expected>& files, const Check& how,
                const fs::path& work) {
  fs::path target = zip;
  if (how.split) {
    target = work / "merged.zip";
    // The merged file is left in place for the caller, so an earlier call with the same work
    // folder may have left one.
    fs::remove(target);
    auto m = run({"zip", "-s", "0", zip.string(), "--out", target.string()});
    EXPECT_EQ(m.rc, 0) << "zip -s 0:\n" << m.out;
  }
  // Without a password the cipher setting has no effect.
  const bool aes = !how.password.empty() && how.cipher == zipw::Encryption::Aes256;
  std::vector<std::string> unz = {"unzip"};
  if (!how.password.empty()) unz.insert(unz.end(), {"-P", how.password});
  auto t = unz;
  t.insert(t.end(), {"-t", target.string()});
  auto ut = run(t);
  if (aes) {
    EXPECT_NE(ut.rc, 0) << ut.out.substr(0, 4000);
    // The message shows that unzip refused the encryption method, not that it failed for some
    // other reason.
    EXPECT_NE(ut.out.find("unsupported compression or encoding"), std::string::npos)
        << ut.out.substr(0, 4000);
  } else {
    EXPECT_EQ(ut.rc, 0) << ut.out.substr(0, 4000);
    EXPECT_NE(ut.out.find("No errors detected"), std::string::npos) << ut.out.substr(0, 4000);
  }

  std::vector<std::string> sz = {"7zz", "t"};
  if (!how.password.empty()) sz.push_back("-p" + how.password);
  // 7-Zip is given X.zip itself and finds the other volumes beside it, so the split layout is
  // tested too.
  sz.push_back(zip.string());
  auto st = run(sz);
  EXPECT_EQ(st.rc, 0) << st.out.substr(0, 4000);
  EXPECT_NE(st.out.find("Everything is Ok"), std::string::npos) << st.out.substr(0, 4000);
  if (aes) {
    auto wrong = run({"7zz", "t", "-p" + how.password + "x", zip.string()});
    EXPECT_NE(wrong.rc, 0) << wrong.out.substr(0, 4000);
    EXPECT_NE(wrong.out.find("Wrong password"), std::string::npos) << wrong.out.substr(0, 4000);
  }

  // libarchive reads one file only: the merged archive of a split one.
  std::vector<std::string> bsd = {"bsdtar", "-x", "-f", target.string()};
  if (!how.password.empty()) bsd.insert(bsd.end(), {"--passphrase", how.password});

  // Info-ZIP zip's own test. It cannot hand a password to the unzip it runs but through -TT,
  // and this zip's -TT corrupts its own heap now and then: encrypted archives are left to unzip
  // and 7-Zip above.
  if (how.password.empty()) {
    auto zr = run({"zip", "-T", target.string()});
    EXPECT_EQ(zr.rc, 0) << zr.out.substr(0, 4000);
    EXPECT_NE(zr.out.find(" OK"), std::string::npos) << zr.out.substr(0, 4000);
  }

  auto names = run({"unzip", "-Z1", target.string()});
  std::vector<std::string> got, want;
  std::istringstream in(names.out);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) got.push_back(l);
  for (const auto& e : files) want.push_back(e.name);
  // Order is not judged, but duplicates survive sorting, so an entry listed twice fails.
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_TRUE(got == want) << "names differ: " << got.size() << " listed, " << want.size() << " expected";

  if (how.extract) {
    auto ud = work / "unzip-out";
    auto sd = work / "7z-out";
    auto bd = work / "bsdtar-out";
    // Leftovers of an earlier run could pass for extracted files.
    for (const auto& d : {ud, sd, bd}) fs::remove_all(d);
    if (!aes) {
      auto x = unz;
      x.insert(x.end(), {"-q", "-o", target.string(), "-d", ud.string()});
      auto ux = run(x);
      EXPECT_EQ(ux.rc, 0) << ux.out.substr(0, 4000);
      compareTree(ud, files, "unzip");
    }
    std::vector<std::string> sx = {"7zz", "x", "-y", "-o" + sd.string()};
    if (!how.password.empty()) sx.push_back("-p" + how.password);
    sx.push_back(zip.string());
    auto s = run(sx);
    EXPECT_EQ(s.rc, 0) << s.out.substr(0, 4000);
    compareTree(sd, files, "7zz");
    // bsdtar extracts into its current folder, so bd must exist before run() changes to it. The
    // archive path must be absolute for the same reason.
    fs::create_directories(bd);
    auto bx = run(bsd, bd);
    EXPECT_EQ(bx.rc, 0) << bx.out.substr(0, 4000);
    compareTree(bd, files, "bsdtar");
    for (const auto& d : {ud, sd, bd}) fs::remove_all(d);
  } else {
    // Every entry decrypted, inflated and checked (CRC or authentication code), to nowhere.
    bsd.insert(bsd.begin(), {"sh", "-c", "\"$@\" >/dev/null", "sh"});
    // The contents go to standard output, which the shell discards; error text still reaches
    // bx.out. Otherwise run() would collect whole entries, gigabytes of them in the largest test,
    // in memory.
    bsd.push_back("-O");
    auto bx = run(bsd);
    EXPECT_EQ(bx.rc, 0) << bx.out.substr(0, 4000);
  }
  return target;
}

// Returns the first line that ends with the name, so the name must not also be the tail of an
// earlier entry's: b.txt would match ab.txt. No match gives an empty string.
std::string zipinfoLine(const fs::path& zip, const std::string& name) {
  auto r = run({"zipinfo", zip.string()});
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);)
    if (l.size() > name.size() && l.compare(l.size() - name.size(), name.size(), name) == 0) return l;
  return {};
}

std::string entryMethod(const fs::path& zip, const std::string& name) {
  std::istringstream line(zipinfoLine(zip, name));
  std::string perms, version, os, size, kind, method;
  line >> perms >> version >> os >> size >> kind >> method;
  // An empty line leaves kind empty and ends here. The explanatory texts returned here and below
  // never equal a value like "- defN", so a caller's comparison fails and prints the reason.
  if (kind.size() != 2) return "no entry '" + name + "'";
  // A data descriptor is "l", or "X" with an extra field ("x" without a descriptor).
  const char how = kind[1] == 'l' || kind[1] == 'X' ? 'l' : '-';
  // zipinfo prints a method it has no name for as u and its number, so u099 is method 99.
  if (method != "u099") return std::string(1, how) + " " + method;
  const std::string v = run({"zipinfo", "-v", zip.string(), name}).out;
  if (v.find("minimum software version required to extract:   5.1") == std::string::npos)
    return "AES entry without version 5.1";
  if (v.find("32-bit CRC value (hex):                         00000000") == std::string::npos)
    return "AES entry with a CRC (not AE-2)";
  // Vendor version 2 (AE-2), "AE", strength 3 (256 bits), the compression.
  if (v.find("02 00 41 45 03 08 00.") != std::string::npos) return std::string(1, how) + " defN";
  if (v.find("02 00 41 45 03 00 00.") != std::string::npos) return std::string(1, how) + " stor";
  return "no AE-2 AES-256 record";
}

}  // namespace zipt
