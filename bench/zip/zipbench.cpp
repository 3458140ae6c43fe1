// zipbench: archive a folder (or one file) with the ZIP writer, as the backup run does: queue
// every file, then save. Prints one line: files, archive bytes, volumes, seconds.
//
//   zipbench [--threads N] [--password TEXT [--aes]] [--split BYTES] OUT.zip INPUT
// A password encrypts with the traditional cipher, or with AES-256 after --aes.
#include "zipw.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  zipw::Options o;
  o.splitThreshold = 0;
  std::string password;
  zipw::Encryption cipher = zipw::Encryption::Traditional;
  std::vector<std::string> pos;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--threads" && i + 1 < argc)
      o.threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--password" && i + 1 < argc) password = argv[++i];
    else if (a == "--aes") cipher = zipw::Encryption::Aes256;
    else if (a == "--split" && i + 1 < argc) o.splitThreshold = std::strtoull(argv[++i], nullptr, 10);
    else pos.push_back(a);
  }
  if (pos.size() != 2) {
    std::fprintf(stderr,
                 "usage: zipbench [--threads N] [--password TEXT [--aes]] [--split BYTES] OUT.zip INPUT\n");
    return 2;
  }
  const fs::path out = pos[0], in = pos[1];
  // Paths as a folder walk gives them, queued the way the backup run queues them.
  std::vector<std::string> files;
  fs::path base = fs::absolute(in).lexically_normal();
  if (fs::is_regular_file(in)) {
    files.push_back(base.native());
    base = base.parent_path();
  } else {
    for (const auto& e : fs::recursive_directory_iterator(base))
      if (e.is_regular_file()) files.push_back(e.path().native());
    std::sort(files.begin(), files.end());
  }

  auto t0 = std::chrono::steady_clock::now();
  zipw::Archive a(o);
  a.setEncryption(cipher, password);
  std::vector<fs::path> volumes;
  a.onNewVolume = [&](const fs::path& p) { volumes.push_back(p); };
  a.open(out);
  a.setBaseFolder(base);
  const std::size_t count = files.size();
  for (auto& f : files) a.addPath(std::move(f));
  auto r = a.save();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!r.ok()) std::fprintf(stderr, "zipbench: %s\n", r.message.c_str());
  std::uint64_t size = 0;
  for (const auto& v : volumes) size += fs::file_size(v);
  std::printf("files=%zu archive=%llu volumes=%zu seconds=%.3f\n", count,
              static_cast<unsigned long long>(size), volumes.size(), secs);
  return r.grade <= zipw::Grade::Warning ? 0 : 1;
}
