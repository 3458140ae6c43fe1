// The "add files, then save" archive of the backup run, over the low-level Writer.
#include "Cipher.h"
#include "Compressor.h"
#include "Records.h"
#include "SourceFile.h"
#include "zipw.h"

#include <algorithm>
#include <thread>
#include <unordered_map>

namespace zipw {

namespace {

// A path with no "." or ".." parts and no doubled separators: its lexical normal form is itself.
bool isNormal(const std::string& p) {
  if (p.empty() || p == "." || p == "..") return false;
  if (p.starts_with("./") || p.starts_with("../") || p.ends_with("/.") || p.ends_with("/..")) return false;
  return p.find("//") == std::string::npos && p.find("/./") == std::string::npos &&
         p.find("/../") == std::string::npos;
}

// What stat says of every queued file; a long queue is looked at by several threads at once.
void lookAtFiles(std::vector<QueuedFile>& queue, unsigned threads) {
  if (threads == 0) threads = usableProcessors();
  const std::size_t n = queue.size();
  const std::size_t parts = n < 2048 ? 1 : std::min<std::size_t>(threads, 8);
  auto part = [&](std::size_t k) {
    for (std::size_t i = n * k / parts; i < n * (k + 1) / parts; ++i)
      queue[i].statError = fileFacts(queue[i].path.c_str(), queue[i].facts);
  };
  std::vector<std::jthread> helpers;
  for (std::size_t k = 1; k < parts; ++k) helpers.emplace_back(part, k);
  part(0);
}

// The paths queued so far, as their places in the queue: a path is looked up by its text (its
// lexical normal form when the text is not in that form) without a copy of it for the table.
class QueuedPaths {
 public:
  void clear() {
    slots_.clear();
    count_ = 0;
  }
  // False when a path known by `key` is there already; otherwise `index` is remembered under it.
  // keyOf(i) gives the key of the path at place i.
  template <class KeyOf>
  bool insert(std::string_view key, std::uint32_t index, const KeyOf& keyOf) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    const std::uint64_t h = std::hash<std::string_view>{}(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.index == kEmpty) {
        s = {h, index};
        ++count_;
        return true;
      }
      if (s.hash == h && keyOf(s.index) == key) return false;
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = ~std::uint32_t{0};
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t index = kEmpty;
  };
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(1024, 2 * old.size()), Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.index == kEmpty) continue;
      std::size_t i = s.hash & mask;
      while (slots_[i].index != kEmpty) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace

struct Archive::Impl {
  Options opt;
  CipherKey key;
  std::filesystem::path archive;
  std::filesystem::path base;
  std::string basePrefix;  // the base folder in normal form with a final "/"; empty if unusual
  std::vector<QueuedFile> queue;
  QueuedPaths seen;
  std::unordered_map<std::uint32_t, std::string> oddKeys;  // the normal forms of unusual paths
  std::vector<Result> problems;
  // The writer once the archive is open (a stream opens it before save()).
  std::unique_ptr<Writer> writer;
  std::vector<Result> streamProblems;
  std::uint64_t total = 0;     // input bytes of the queued files, for the progress
  std::uint64_t streamed = 0;  // input bytes written from streams before save()
  bool saving = false;
  bool abandoning = false;  // the writer's cancel check answers yes: it writes nothing more
  int last = -1;
  std::function<void(int)>* onProgress = nullptr;
  std::function<void(std::uint64_t, std::uint64_t)>* onBytes = nullptr;

  void progress(int p) {
    if (p != last) {
      last = p;
      if (*onProgress) (*onProgress)(p);
    }
  }
  // Opens the writer with the archive's options; the progress counts the queued files only.
  Result openWriter(std::uint64_t sizeHint, const std::function<void(const std::string&)>& onEntry,
                    const std::function<void(const std::filesystem::path&)>& onNewVolume) {
    Options o = opt;
    o.totalSizeHint = sizeHint;
    o.onInputBytes = [this](std::uint64_t done) {
      if (!saving) {
        streamed = done;
        return;
      }
      done -= std::min(done, streamed);
      if (*onBytes) (*onBytes)(std::min(done, total), total);
      progress(total == 0 ? 100 : static_cast<int>(std::min<std::uint64_t>(100, done * 100 / total)));
    };
    o.onEntry = onEntry;
    o.onNewVolume = onNewVolume;
    abandoning = false;
    o.cancelled = [this, asked = opt.cancelled] { return abandoning || (asked && asked()); };
    writer = std::make_unique<Writer>(std::move(o));
    writer->setEncryption(key.encryption(), key.password());
    Result r = writer->open(archive);
    if (!r.ok()) writer.reset();
    return r;
  }

  // Queues a file once per path; `nameAt` or `name` as in QueuedFile.
  Result queueFile(std::string&& path, std::size_t nameAt, std::string&& name) {
    if (path.empty()) return Result::Ok();
    const bool normal = isNormal(path);
    std::string odd = normal ? std::string() : std::filesystem::path(path).lexically_normal().string();
    const auto index = static_cast<std::uint32_t>(queue.size());
    auto keyOf = [this](std::uint32_t i) -> std::string_view {
      if (!oddKeys.empty())
        if (auto k = oddKeys.find(i); k != oddKeys.end()) return k->second;
      return queue[i].path;
    };
    if (!seen.insert(normal ? std::string_view(path) : std::string_view(odd), index, keyOf))
      return Result::Ok();
    if (!normal) oddKeys.emplace(index, std::move(odd));
    queue.push_back(QueuedFile{std::move(path), std::move(name), nameAt});
    return Result::Ok();
  }
  // The place of the stored name in a path under the base folder, when it can be had without
  // taking the path apart (most paths come from walking the folder and are in normal form).
  std::size_t nameInPath(const std::string& p) const {
    if (!basePrefix.empty() && p.size() > basePrefix.size() && p.starts_with(basePrefix) && isNormal(p))
      return basePrefix.size();
    return std::string::npos;
  }
  void forgetQueue() {
    queue.clear();
    seen.clear();
    oddKeys.clear();
  }
};

Archive::Archive(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->opt = std::move(options);
  impl_->onProgress = &onProgress;
  impl_->onBytes = &onBytes;
}

// An archive that was never saved is given up, not closed as if it were complete.
Archive::~Archive() { abandon(); }

void Archive::setEncryption(Encryption encryption, std::string_view password) {
  impl_->key.set(encryption, password);
}

Result Archive::open(const std::filesystem::path& archive) {
  abandon();
  impl_->archive = archive;
  impl_->base.clear();
  impl_->basePrefix.clear();
  impl_->forgetQueue();
  impl_->problems.clear();
  return Result::Ok();
}

Result Archive::setBaseFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    return Result::make(Grade::EntryLost, "A pasta '" + folder.string() + "' não existe");
  impl_->base = folder;
  std::string b = folder.lexically_normal().string();
  while (b.size() > 1 && b.back() == '/') b.pop_back();
  impl_->basePrefix = isNormal(b) && b.front() == '/' ? (b == "/" ? b : b + "/") : std::string();
  return Result::Ok();
}

// Most paths come from walking a folder and are already in normal form under the base folder:
// their stored name is the rest of the path, without taking the path apart.
Result Archive::addFile(const std::filesystem::path& file) {
  const std::string& p = file.native();
  if (const std::size_t at = impl_->nameInPath(p); at != std::string::npos)
    return impl_->queueFile(std::string(p), at, {});
  return addFile(file, storedName(file, impl_->base));
}

Result Archive::addFile(const std::filesystem::path& file, const std::string& name) {
  return impl_->queueFile(std::string(file.native()), std::string::npos, std::string(name));
}

Result Archive::addPath(std::string&& file) {
  if (const std::size_t at = impl_->nameInPath(file); at != std::string::npos)
    return impl_->queueFile(std::move(file), at, {});
  const std::filesystem::path p(std::move(file));
  return addFile(p, storedName(p, impl_->base));
}

Result Archive::beginStream(const EntryInfo& info) {
  auto& m = *impl_;
  if (m.archive.empty()) return Result::make(Grade::ArchiveLost, "Nenhum arquivo ZIP aberto");
  if (!m.writer) {
    m.streamProblems.clear();
    m.streamed = 0;
    m.saving = false;
    Result r = m.openWriter(kUnknownSize, onEntry, onNewVolume);
    if (!r.ok()) {
      m.streamProblems.push_back(r);
      return r;
    }
  }
  Result r = m.writer->beginEntry(info);
  if (!r.ok()) m.streamProblems.push_back(r);
  return r;
}

Result Archive::writeStream(const void* data, std::size_t size) {
  auto& m = *impl_;
  if (!m.writer) return Result::make(Grade::ArchiveLost, "Nenhum arquivo ZIP aberto");
  return m.writer->writeData(data, size);
}

Result Archive::finishStream() {
  auto& m = *impl_;
  if (!m.writer) return Result::make(Grade::ArchiveLost, "Nenhum arquivo ZIP aberto");
  Result r = m.writer->finishEntry();
  if (!r.ok()) m.streamProblems.push_back(r);
  return r;
}

void Archive::abandon() {
  auto& m = *impl_;
  if (!m.writer) return;
  // The writer closes what it has open when it goes; the cancel check makes it give up instead.
  m.abandoning = true;
  m.writer.reset();
  m.abandoning = false;
  m.streamProblems.clear();
}

Result Archive::save() {
  auto& m = *impl_;
  m.problems.clear();
  if (m.archive.empty()) {
    m.problems.push_back(Result::make(Grade::ArchiveLost, "Nenhum arquivo ZIP aberto"));
    return m.problems.back();
  }
  // Total input for the progress, and an upper bound of the archive for the split signature:
  // no entry is ever written larger than stored plus its headers.
  lookAtFiles(m.queue, m.opt.threads);
  std::uint64_t total = 0, bound = 4 + 98;
  const std::size_t cipher = cipherOverhead(m.key.encryption());
  for (auto& f : m.queue) {
    std::uint64_t size = f.statError == 0 ? f.facts.size : 0;
    total += size;
    bound += size + cipher + (30 + 20 + 24 + 46 + 28) + 2 * f.name().size();
  }
  m.total = total;
  m.last = -1;
  m.saving = true;
  m.progress(0);
  if (*m.onBytes) (*m.onBytes)(0, total);
  Result all;
  if (!m.writer) all = m.openWriter(bound, onEntry, onNewVolume);
  if (all.ok()) {
    (void)addQueuedFiles(*m.writer, m.queue);
    m.problems = m.streamProblems;
    for (const auto& p : m.writer->problems()) m.problems.push_back(p);
    Result c = m.writer->close();
    if (!c.ok() && (m.problems.empty() || m.problems.back().message != c.message)) m.problems.push_back(c);
    all = {};
    for (const auto& p : m.problems) all.merge(p);
    if (all.grade != Grade::ArchiveLost) {
      m.progress(100);
      if (*m.onBytes) (*m.onBytes)(total, total);
    }
  } else {
    m.problems.push_back(all);
  }
  m.writer.reset();
  m.streamProblems.clear();
  m.saving = false;
  m.forgetQueue();
  return all;
}

const std::vector<Result>& Archive::problems() const { return impl_->problems; }

}  // namespace zipw
