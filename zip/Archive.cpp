// The "add files, then save" archive of the backup run, over the low-level Writer.
#include "Records.h"
#include "SourceFile.h"
#include "zipw.h"

#include <openssl/crypto.h>
#include <unordered_set>

namespace zipw {

struct Archive::Impl {
  Options opt;
  std::vector<unsigned char> password;
  std::filesystem::path archive;
  std::filesystem::path base;
  std::vector<FileItem> queue;
  std::unordered_set<std::string> seen;
  std::vector<Result> problems;

  ~Impl() { OPENSSL_cleanse(password.data(), password.size()); }
};

Archive::Archive(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->opt = std::move(options);
}

Archive::~Archive() = default;

void Archive::setPassword(std::string_view bytes) {
  auto& pw = impl_->password;
  OPENSSL_cleanse(pw.data(), pw.size());
  pw.assign(bytes.begin(), bytes.end());
}

Result Archive::open(const std::filesystem::path& archive) {
  impl_->archive = archive;
  impl_->base.clear();
  impl_->queue.clear();
  impl_->seen.clear();
  impl_->problems.clear();
  return Result::Ok();
}

Result Archive::setBaseFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    return Result::make(Grade::EntryLost, "A pasta '" + folder.string() + "' não existe");
  impl_->base = folder;
  return Result::Ok();
}

Result Archive::addFile(const std::filesystem::path& file) {
  return addFile(file, storedName(file, impl_->base));
}

Result Archive::addFile(const std::filesystem::path& file, const std::string& name) {
  if (file.empty()) return Result::Ok();
  if (!impl_->seen.insert(file.lexically_normal().string()).second) return Result::Ok();
  impl_->queue.push_back({file, name});
  return Result::Ok();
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
  std::uint64_t total = 0, bound = 4 + 98;
  for (const auto& f : m.queue) {
    FileFacts st;
    std::uint64_t size = fileFacts(f.path, st) == 0 ? st.size : 0;
    total += size;
    bound += size + kEncHeader + (30 + 20 + 24 + 46 + 28) + 2 * f.storedName.size();
  }
  Options o = m.opt;
  o.totalSizeHint = bound;
  int last = -1;
  auto progress = [&](int p) {
    if (p != last) {
      last = p;
      if (onProgress) onProgress(p);
    }
  };
  o.onInputBytes = [&](std::uint64_t done) {
    progress(total == 0 ? 100 : static_cast<int>(std::min<std::uint64_t>(100, done * 100 / total)));
  };
  o.onEntry = onEntry;
  o.onNewVolume = onNewVolume;
  Writer w(std::move(o));
  w.setPassword(std::string_view(reinterpret_cast<const char*>(m.password.data()), m.password.size()));
  progress(0);
  Result all = w.open(m.archive);
  if (all.ok()) {
    (void)w.addFiles(m.queue);
    m.problems = w.problems();
    Result c = w.close();
    if (!c.ok() && (m.problems.empty() || m.problems.back().message != c.message))
      m.problems.push_back(c);
    all = {};
    for (const auto& p : m.problems) all.merge(p);
    if (all.grade != Grade::ArchiveLost) progress(100);
  } else {
    m.problems.push_back(all);
  }
  m.queue.clear();
  m.seen.clear();
  return all;
}

const std::vector<Result>& Archive::problems() const { return impl_->problems; }

}  // namespace zipw
