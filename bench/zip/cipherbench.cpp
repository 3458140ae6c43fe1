// cipherbench: the entry ciphers of the ZIP writer under Google Benchmark: no encryption, the
// traditional PKWARE cipher and WinZip AES-256, on the three shapes of a backup's data:
//   StoredEntry    one large incompressible entry on one thread (stored after its first chunk):
//                  the cipher's own cost over the bytes, nothing hides it;
//   DeflatedEntry  one large compressible entry on every core, as a database backup goes;
//   SmallFiles     many small files on one thread and on every core: AES pays a key derivation
//                  (PBKDF2, 1000 rounds) per entry, which the workers share.
// Archives go to /dev/null (the large entries) or to a file in TMPDIR (the small files).
// Bytes per second count the input; items per second count entries.
#include "zipw.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLarge = std::size_t{64} << 20;
constexpr int kSmallCount = 2000;
constexpr std::size_t kSmallSize = 4096;
constexpr const char* kPassword = "senha\xC3\xA7\xC3\xA3";

const zipw::Encryption kCiphers[] = {zipw::Encryption::None, zipw::Encryption::Traditional,
                                     zipw::Encryption::Aes256};
const char* const kNames[] = {"none", "traditional", "AES-256"};

std::string randomBytes(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string s(n, '\0');
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(s.data() + i, &v, 8);
  }
  return s;
}

// Text that deflates to about a third, like a gbak backup.
std::string textBytes(std::size_t n, std::uint64_t seed) {
  static const char* words[] = {"SELECT ",    "cliente ", "valor ",  "INSERT INTO ", "pedido ", "0.00 ",
                                "descricao ", "estoque ", "UPDATE ", "WHERE ",       "codigo ", "\n"};
  std::mt19937_64 rng(seed);
  std::string s;
  s.reserve(n + 16);
  while (s.size() < n) {
    s += words[rng() % 12];
    if (rng() % 3 == 0) s += std::to_string(rng() % 1000000);
  }
  s.resize(n);
  return s;
}

// A folder of small files, made once and removed at the end.
struct SmallFolder {
  fs::path dir;
  std::vector<zipw::FileItem> items;

  SmallFolder() {
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = (fs::path(t && *t ? t : "/tmp") / "cipherbench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    items.reserve(kSmallCount);
    for (int i = 0; i < kSmallCount; ++i) {
      const fs::path p = dir / ("f" + std::to_string(i) + ".txt");
      std::ofstream(p, std::ios::binary) << textBytes(kSmallSize, 1000 + i);
      items.push_back({p, p.filename().string()});
    }
  }
  ~SmallFolder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  SmallFolder(const SmallFolder&) = delete;
  SmallFolder& operator=(const SmallFolder&) = delete;
};

const SmallFolder& smallFiles() {
  static const SmallFolder folder;
  return folder;
}

// One archive in one volume with the cipher and the bench's password: fill opens it and writes
// its entries, then it is closed. False when any step fails.
template <class F>
bool writeArchive(zipw::Encryption cipher, unsigned threads, F&& fill) {
  zipw::Options o;
  o.splitThreshold = 0;
  o.threads = threads;
  zipw::Writer w(o);
  w.setEncryption(cipher, kPassword);
  return fill(w) && w.close().ok();
}

void largeEntry(benchmark::State& state, const std::string& data, unsigned threads) {
  const auto cipher = kCiphers[state.range(0)];
  while (state.KeepRunning()) {
    const bool ok = writeArchive(cipher, threads, [&](zipw::Writer& w) {
      return w.open("/dev/null").ok() && w.beginEntry({"backup.fbk"}).ok() &&
             w.writeData(data.data(), data.size()).ok() && w.finishEntry().ok();
    });
    if (!ok) state.SkipWithError("the writer failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  state.SetLabel(kNames[state.range(0)]);
}

void StoredEntry(benchmark::State& state) {
  static const std::string data = randomBytes(kLarge, 7);
  largeEntry(state, data, 1);
}

void DeflatedEntry(benchmark::State& state) {
  static const std::string data = textBytes(kLarge, 9);
  largeEntry(state, data, 0);
}

void SmallFiles(benchmark::State& state) {
  const auto cipher = kCiphers[state.range(0)];
  const auto threads = static_cast<unsigned>(state.range(1));
  const auto& items = smallFiles().items;
  const fs::path zip = smallFiles().dir / "out.zip";
  while (state.KeepRunning()) {
    const bool ok = writeArchive(cipher, threads,
                                 [&](zipw::Writer& w) { return w.open(zip).ok() && w.addFiles(items).ok(); });
    if (!ok) state.SkipWithError("the writer failed");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * items.size() * kSmallSize));
  state.SetLabel(std::string(kNames[state.range(0)]) + (threads == 1 ? ", 1 thread" : ", every core"));
}

}  // namespace

BENCHMARK(StoredEntry)->ArgName("cipher")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DeflatedEntry)->ArgName("cipher")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SmallFiles)
    ->ArgNames({"cipher", "threads"})
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
