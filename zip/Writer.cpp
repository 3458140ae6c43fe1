// The low-level writer: entries, local headers, data descriptors, encryption, the central
// directory and the end records, over the volume sink and the chunk compressor.
//
// Pipeline: the caller's thread produces jobs (a batch of small files, which the worker reads
// itself, or one chunk of a larger entry) into an ordered window; workers deflate them; the
// caller's thread takes finished jobs from the front, in order, and writes them. Memory is the
// window: a bounded number of chunks and batches.
//
// Encryption: an entry whose whole data is at hand (a small file of a batch, an entry of one
// chunk) is encrypted by the worker that deflates it, with the batch's or the entry's own
// cipher, so key derivation (slow by design in a strong cipher) runs on every core; a larger
// entry's cipher is started by the worker of its first chunk and then encrypts each chunk as
// this thread writes it, in order.
//
// Method choice: an entry whose data fits one chunk is written with exact sizes and CRC in its
// local header, deflated only when that is smaller. A larger entry is decided on its first
// chunk (stored when it does not shrink) and written with a data descriptor; when it is a file
// and the whole deflated result is not smaller after all, it is rewound and written stored.
#include "Cipher.h"
#include "Compressor.h"
#include "Records.h"
#include "SourceFile.h"
#include "Volumes.h"
#include "zipw.h"

#include <libdeflate.h>
#include <zlib.h>
#include <algorithm>
#include <cstring>
#include <deque>
#include <thread>

namespace zipw {

namespace {

bool isAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isUtf8(const std::string& s) {
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t extra;
    if (c < 0x80) extra = 0;
    else if (c >= 0xC2 && c <= 0xDF) extra = 1;
    else if ((c & 0xF0) == 0xE0) extra = 2;
    else if (c >= 0xF0 && c <= 0xF4) extra = 3;
    else return false;
    if (extra > 0 && i + extra >= n) return false;
    for (std::size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

// A recycled job keeps its buffers; one that now carries a small file must not keep a chunk's
// worth, or a window full of small files would hold far more memory than it uses.
void fit(Buffer& v, std::size_t need) {
  if (v.capacity() > 2 * need + 65536) v.release();
  v.resize(need);
}

std::uint32_t crcOf(const unsigned char* p, std::size_t n) { return libdeflate_crc32(0, p, n); }

constexpr std::size_t kBatchFiles = 256;

// A central directory record to be; its name lives in the writer's one text of names.
struct CdEntry {
  std::size_t nameAt = 0;
  std::uint16_t nameLen = 0;
  std::uint16_t versionNeeded = 20;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;  // the compression; the cipher gives the method field
  std::uint32_t dosDateTime = 0;
  std::uint32_t crc = 0;
  std::uint32_t extAttr = 0;
  std::uint64_t csize = 0;
  std::uint64_t usize = 0;
  Pos local;
};

// One entry on its way into the archive.
struct Entry {
  EntryInfo info;
  std::string file;            // re-readable source (empty for streamed data)
  std::uint64_t fileSize = 0;  // bytes planned from the file
  Pos start;                   // where its local header went
  bool started = false;        // local header written
  bool deflate = true;         // method of a multi-chunk entry, decided on its first chunk
  bool zip64 = false;          // Zip64 extra in the local header (8-byte descriptor sizes)
  bool lost = false;
  bool announced = false;  // onEntry fired
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  std::uint64_t usize = 0;
  std::uint64_t csize = 0;  // includes the cipher's header and trailer
  std::unique_ptr<EntryCipher> cipher;
  Result result;  // warnings, or why it was lost
};

// One small file of a batch: read, checked and deflated by a worker.
struct SmallFile {
  std::string path;
  std::string name;  // unless the stored name is the rest of the path from nameAt
  std::size_t nameAt = std::string::npos;
  FileFacts facts;
  // results
  std::uint32_t dosTime = 0;
  std::uint32_t crc = 0;
  std::size_t inAt = 0, inLen = 0;    // its bytes in the batch's input
  std::size_t outAt = 0, outLen = 0;  // deflated in the batch's output; 0 = not deflated
  bool shrunk = false;
  std::string error;
  // sealed by the batch's cipher: the bytes before and after its (encrypted) data
  unsigned char head[kMaxCipherHeader];
  unsigned char tail[kMaxCipherTrailer];
  std::uint8_t headLen = 0, tailLen = 0;
  const char* cipherError = nullptr;  // the cipher failed: the archive is lost
};

// Encrypts an entry's whole data in place, from its header to its trailer.
bool seal(EntryCipher& c, const CipherStart& start, unsigned char* p, std::size_t n) {
  return c.begin(start) && c.encrypt(p, n) && c.finish();
}

struct Job : Pool::Task {
  enum Kind { Chunk, Files, Fail } kind = Chunk;
  std::shared_ptr<Entry> entry;  // of a chunk
  std::vector<SmallFile> files;  // of a batch
  std::size_t filesBytes = 0;    // planned input of the batch
  Buffer in;
  std::size_t dataLen = 0;
  bool follows = false;  // not the first chunk of its entry
  bool last = false;
  bool wantDeflate = true;
  std::unique_ptr<EntryCipher> filesCipher;  // of a batch, kept with the job
  // results
  Buffer out;
  bool deflated = false;
  bool wholeDeflated = false;  // a chunk that is its whole entry: sealed, deflated or stored
  std::uint32_t crc = 0;
  std::string error;
  const char* cipherError = nullptr;  // the cipher failed: the archive is lost

  unsigned char* data() { return in.data(); }

  void run(Deflater& d) override {
    if (kind == Files) return runFiles(d);
    if (kind == Fail) return;
    crc = crcOf(data(), dataLen);
    deflated = false;
    // An empty last chunk of a longer entry still carries the final block.
    if (wantDeflate && (dataLen > 0 || follows)) {
      fit(out, dataLen + dataLen / 8 + 1024);
      deflated = d.run(data(), dataLen, last, out);
    }
    if (!follows) startCipher();
  }

  // The first chunk starts its entry's cipher; a chunk that is the whole entry is sealed, in the
  // smaller of its deflated and its stored form.
  void startCipher() {
    EntryCipher& c = *entry->cipher;
    bool ok;
    if (last) {
      wholeDeflated = deflated && dataLen > 0 && out.size() < dataLen;
      ok = seal(c, {crc, entry->info.dosDateTime, false}, wholeDeflated ? out.data() : data(),
                wholeDeflated ? out.size() : dataLen);
    } else {
      ok = c.begin({0, entry->info.dosDateTime, true});
    }
    cipherError = ok ? nullptr : c.error();
  }

  // Every file of the batch in turn: its bytes go one after the other into `in`, its deflated
  // stream one after the other into `out`.
  void runFiles(Deflater& d) {
    fit(in, filesBytes);
    fit(out, filesBytes + filesBytes / 8 + 1024);
    std::size_t at = 0, outAt = 0;
    SourceFile f;
    for (auto& s : files) {
      s.dosTime = dosDateTime(s.facts.mtime);
      s.inAt = at;
      s.inLen = s.outLen = 0;
      if (!f.open(s.path.c_str())) {
        s.error = "Não foi possível abrir '" + s.path + "': " + errorText(f.error());
        continue;
      }
      long long n = f.read(in.data() + at, s.facts.size);
      f.close();
      if (n < 0) {
        s.error = "Erro ao ler '" + s.path + "': " + errorText(f.error());
        continue;
      }
      s.inLen = static_cast<std::size_t>(n);
      s.shrunk = s.inLen < s.facts.size;
      at += s.inLen;
      s.crc = crcOf(in.data() + s.inAt, s.inLen);
      if (wantDeflate && s.inLen > 0) {
        std::size_t end = d.append(in.data() + s.inAt, s.inLen, out, outAt);
        if (end > outAt && end - outAt < s.inLen) {
          s.outAt = outAt;
          s.outLen = end - outAt;
          outAt = end;
        }
      }
      sealFile(s);
    }
  }

  void sealFile(SmallFile& s) {
    EntryCipher& c = *filesCipher;
    unsigned char* p = s.outLen ? out.data() + s.outAt : in.data() + s.inAt;
    if (!seal(c, {s.crc, s.dosTime, false}, p, s.outLen ? s.outLen : s.inLen) ||
        c.header().size() > sizeof s.head || c.trailer().size() > sizeof s.tail) {
      s.cipherError = c.error();
      return;
    }
    s.headLen = static_cast<std::uint8_t>(c.header().size());
    s.tailLen = static_cast<std::uint8_t>(c.trailer().size());
    std::copy(c.header().begin(), c.header().end(), s.head);
    std::copy(c.trailer().begin(), c.trailer().end(), s.tail);
  }
};

}  // namespace

struct Writer::Impl {
  Options opt;
  CipherKey chosen;  // as the caller set it, for the archives opened after
  CipherKey key;     // of the open archive
  // The archive's cipher for what is the same in every entry's records (the central directory).
  std::unique_ptr<EntryCipher> records;
  Volumes vol;
  std::unique_ptr<Pool> pool;
  bool isOpen = false;
  bool dead = false;
  Result deadResult;
  std::deque<CdEntry> cd;  // grows in blocks
  std::string cdNames;     // the stored names of every record, one after the other
  Bytes header;            // a local header being made, kept for its room
  std::vector<Result> problems;
  std::uint64_t inputDone = 0;

  std::deque<std::unique_ptr<Job>> window;
  std::size_t windowBytes = 0;
  std::size_t maxJobs = 1, maxBytes = 0;
  // This thread deflates queued work while it waits for the oldest job; not while it feeds a
  // streamed entry: its bytes come from a source (a pipe another program writes) that must be
  // read on at once, or that program waits.
  bool helpWhileWaiting = true;
  std::vector<std::unique_ptr<Job>> spare;

  // streaming entry state
  std::shared_ptr<Entry> cur;
  std::unique_ptr<Job> curJob;
  std::vector<unsigned char> io;  // main-thread file buffer for stored rewrites
  std::unique_ptr<Job> batch;     // small files not yet handed to the workers
  Entry one;                      // the small file being written

  explicit Impl(Options o) : opt(std::move(o)) {
    if (opt.chunkSize < 65536) opt.chunkSize = 65536;
    if (opt.threads == 0) opt.threads = usableProcessors();
  }

  ~Impl() { drainWaitOnly(); }

  Result lost(const Result& r) {
    if (r.grade == Grade::ArchiveLost && !dead) {
      dead = true;
      deadResult = r;
      vol.abandon();
    }
    return r;
  }

  Result deadOr(const char* what) const {
    if (dead) return deadResult;
    return Result::make(Grade::ArchiveLost, what);
  }

  void report(std::uint64_t n) {
    inputDone += n;
    if (opt.onInputBytes) opt.onInputBytes(inputDone);
  }

  // ---- jobs and the window ------------------------------------------------------------------

  std::unique_ptr<Job> newJob(Job::Kind kind, std::shared_ptr<Entry> e) {
    std::unique_ptr<Job> j;
    if (!spare.empty()) {
      j = std::move(spare.back());
      spare.pop_back();
    } else {
      j = std::make_unique<Job>();
    }
    j->kind = kind;
    j->entry = std::move(e);
    j->dataLen = 0;
    j->follows = false;
    j->last = false;
    j->wantDeflate = true;
    j->deflated = false;
    j->crc = 0;
    j->error.clear();
    j->wholeDeflated = false;
    j->cipherError = nullptr;
    j->files.clear();
    j->filesBytes = 0;
    return j;
  }

  void recycle(std::unique_ptr<Job> j) {
    j->entry.reset();
    if (j->files.capacity() > 4 * kBatchFiles) std::vector<SmallFile>().swap(j->files);
    if (spare.size() < maxJobs + 2) spare.push_back(std::move(j));
  }

  // Prepares a chunk job of the current entry: room for a chunk.
  void primeChunk(Job& j, bool follows) {
    if (j.in.size() < opt.chunkSize) j.in.resize(opt.chunkSize);
    j.dataLen = 0;
    j.follows = follows;
  }

  std::size_t cost(const Job& j) const { return j.kind == Job::Files ? j.filesBytes : j.dataLen; }

  void push(std::unique_ptr<Job> j) {
    if (opt.cancelled && opt.cancelled()) {
      lost(Result::make(Grade::ArchiveLost, "Compactação cancelada"));
      return;
    }
    if (j->kind != Job::Fail) pool->submit(j.get());
    else j->done = true;
    windowBytes += cost(*j);
    window.push_back(std::move(j));
    while (!window.empty() && (window.size() > maxJobs || windowBytes > maxBytes)) consumeFront();
  }

  void consumeFront() {
    std::unique_ptr<Job> j = std::move(window.front());
    window.pop_front();
    pool->wait(j.get(), helpWhileWaiting);
    windowBytes -= cost(*j);
    if (!dead) consume(*j);
    if (!dead && opt.cancelled && opt.cancelled())
      lost(Result::make(Grade::ArchiveLost, "Compactação cancelada"));
    recycle(std::move(j));
  }

  void flushBatch() {
    if (batch) push(std::move(batch));
  }

  void drain() {
    while (!window.empty()) consumeFront();
  }

  Result endFiles(std::size_t firstProblem);

  void drainWaitOnly() {
    if (pool)
      for (auto& j : window) pool->wait(j.get());
    window.clear();
    windowBytes = 0;
  }

  // ---- entry results -------------------------------------------------------------------------

  void finishEntryResult(Entry& e) {
    if (!e.result.ok()) problems.push_back(e.result);
  }

  // Drops an entry: removes what was written of it. The archive stays valid.
  void loseEntry(Entry& e, const std::string& why) {
    if (e.lost) return;
    e.lost = true;
    if (e.started) {
      if (auto r = vol.rewind(e.start); !r.ok()) {
        lost(r);
        problems.push_back(r);
        return;
      }
    }
    e.result.merge(Result::make(Grade::EntryLost, why));
    finishEntryResult(e);
  }

  // ---- headers -------------------------------------------------------------------------------

  std::uint16_t baseFlags(const Entry& e) const {
    std::uint16_t f = e.cipher->flags();
    if (!isAscii(e.info.name) && isUtf8(e.info.name)) f |= kFlagUtf8;
    return f;
  }

  static std::uint16_t versionNeeded(bool zip64, std::uint16_t compression, const EntryCipher& c) {
    const std::uint16_t v = zip64 ? 45 : compression == kMethodDeflate ? 20 : 10;
    return std::max(v, c.versionNeeded());
  }

  static std::uint32_t crcField(const EntryCipher& c, std::uint32_t crc) { return c.storesCrc() ? crc : 0; }

  // Local header; exact when !descriptor, otherwise zero (or 0xFFFFFFFF with Zip64) sizes.
  Result writeLocal(Entry& e, std::uint16_t compression, bool descriptor) {
    Bytes& h = header;
    h.clear();
    const auto& name = e.info.name;
    const EntryCipher& c = *e.cipher;
    const auto extraLen = static_cast<std::uint16_t>((e.zip64 ? 20 : 0) + c.extraSize());
    h.u32(kSigLocal).u16(versionNeeded(e.zip64, compression, c)).u16(e.flags).u16(c.method(compression));
    h.u16(static_cast<std::uint16_t>(e.info.dosDateTime & 0xFFFF));
    h.u16(static_cast<std::uint16_t>(e.info.dosDateTime >> 16));
    if (descriptor) {
      h.u32(0);
      h.u32(e.zip64 ? kMax32 : 0).u32(e.zip64 ? kMax32 : 0);
    } else {
      h.u32(crcField(c, e.crc));
      h.u32(e.zip64 ? kMax32 : static_cast<std::uint32_t>(e.csize));
      h.u32(e.zip64 ? kMax32 : static_cast<std::uint32_t>(e.usize));
    }
    h.u16(static_cast<std::uint16_t>(name.size())).u16(extraLen).str(name);
    if (e.zip64) {
      h.u16(kZip64ExtraTag).u16(16);
      h.u64(descriptor ? 0 : e.usize).u64(descriptor ? 0 : e.csize);
    }
    c.extra(compression, h);
    if (opt.onEntry && !e.announced) opt.onEntry(name);
    e.announced = true;
    auto r = vol.writeRecord(h.data(), h.size(), &e.start);
    if (!r.ok()) return lost(r);
    vol.beginRun();
    e.started = true;
    return Result::Ok();
  }

  // Starts the entry's cipher and writes its header, the bytes before the data.
  Result writeCipherHeader(Entry& e, const CipherStart& start) {
    if (!e.cipher->begin(start)) return lost(Result::make(Grade::ArchiveLost, e.cipher->error()));
    const auto h = e.cipher->header();
    if (h.empty()) return Result::Ok();
    auto r = vol.write(h.data(), h.size());
    if (!r.ok()) return lost(r);
    return Result::Ok();
  }

  // Ends the entry's cipher and writes its trailer, the bytes after the data.
  Result writeCipherTrailer(Entry& e) {
    if (!e.cipher->finish()) return lost(Result::make(Grade::ArchiveLost, e.cipher->error()));
    const auto t = e.cipher->trailer();
    if (t.empty()) return Result::Ok();
    auto r = vol.write(t.data(), t.size());
    if (!r.ok()) return lost(r);
    return Result::Ok();
  }

  Result writePayload(Entry& e, unsigned char* p, std::size_t n) {
    if (!e.cipher->encrypt(p, n)) return lost(Result::make(Grade::ArchiveLost, e.cipher->error()));
    auto r = vol.write(p, n);
    if (!r.ok()) return lost(r);
    return Result::Ok();
  }

  std::size_t cipherBytes(const Entry& e) const { return e.cipher->headerSize() + e.cipher->trailerSize(); }

  void addCentral(const Entry& e, std::uint16_t compression) {
    CdEntry c;
    c.nameAt = cdNames.size();
    c.nameLen = static_cast<std::uint16_t>(e.info.name.size());
    cdNames += e.info.name;
    c.versionNeeded = versionNeeded(e.zip64, compression, *e.cipher);
    c.flags = e.flags;
    c.method = compression;
    c.dosDateTime = e.info.dosDateTime;
    c.crc = crcField(*e.cipher, e.crc);
    c.extAttr = (e.info.unixMode & 0xFFFFu) << 16;
    c.csize = e.csize;
    c.usize = e.usize;
    c.local = e.start;
    cd.push_back(c);
  }

  // ---- writing entries -----------------------------------------------------------------------

  // The bytes of an entry whose whole data is at hand, sealed by its cipher: the payload (its
  // deflated or its stored form, encrypted) between the cipher's header and trailer.
  struct Sealed {
    std::uint16_t compression;
    const unsigned char* payload;
    std::size_t size;
    std::span<const unsigned char> head, tail;
  };

  // Such an entry: exact local header, then its sealed bytes.
  Result writeWhole(Entry& e, const Sealed& d, std::size_t rawLen, std::uint32_t crc) {
    e.flags = baseFlags(e);
    e.crc = crc;
    e.usize = rawLen;
    e.csize = d.head.size() + d.size + d.tail.size();
    e.zip64 = e.usize >= kMax32 || e.csize >= kMax32;
    if (auto r = writeLocal(e, d.compression, false); !r.ok()) return r;
    for (auto part : {d.head, std::span<const unsigned char>(d.payload, d.size), d.tail}) {
      if (part.empty()) continue;
      if (auto r = vol.write(part.data(), part.size()); !r.ok()) return lost(r);
    }
    addCentral(e, d.compression);
    vol.commit();
    finishEntryResult(e);
    return Result::Ok();
  }

  Result writeWhole(Entry& e, Job& j) {
    if (j.cipherError) return lost(Result::make(Grade::ArchiveLost, j.cipherError));
    const Sealed d{j.wholeDeflated ? kMethodDeflate : kMethodStored,
                   j.wholeDeflated ? j.out.data() : j.data(), j.wholeDeflated ? j.out.size() : j.dataLen,
                   e.cipher->header(), e.cipher->trailer()};
    auto r = writeWhole(e, d, j.dataLen, j.crc);
    if (r.ok()) report(j.dataLen);
    return r;
  }

  // A batch of small files, in order; the progress moves once for the whole batch.
  void writeFiles(Job& j) {
    std::uint64_t bytes = 0;
    for (auto& s : j.files) {
      if (dead) return;
      if (!s.error.empty()) {
        problems.push_back(Result::make(Grade::EntryLost, std::move(s.error)));
        continue;
      }
      Entry& e = one;
      // The name goes into the room the last small file's name left.
      if (s.nameAt == std::string::npos) e.info.name.assign(s.name);
      else e.info.name.assign(s.path, s.nameAt);
      e.info.dosDateTime = s.dosTime;
      e.info.sizeHint = s.facts.size;
      e.info.unixMode = s.facts.mode;
      e.start = {};
      e.started = e.zip64 = e.lost = e.announced = false;
      e.result = {};
      if (s.shrunk)
        e.result =
            Result::make(Grade::Warning, "O arquivo '" + s.path + "' mudou de tamanho durante a leitura");
      if (s.cipherError) {
        lost(Result::make(Grade::ArchiveLost, s.cipherError));
        return;
      }
      const Sealed d{s.outLen ? kMethodDeflate : kMethodStored,
                     s.outLen ? j.out.data() + s.outAt : j.in.data() + s.inAt, s.outLen ? s.outLen : s.inLen,
                     std::span<const unsigned char>(s.head, s.headLen),
                     std::span<const unsigned char>(s.tail, s.tailLen)};
      if (writeWhole(e, d, s.inLen, s.crc).ok()) bytes += s.inLen;
    }
    report(bytes);
  }

  bool mayNeedZip64(std::uint64_t hint) const {
    return hint == kUnknownSize || hint + hint / 1024 + 65536 >= kMax32;
  }

  Result startStreamed(Entry& e, Job& first) {
    e.deflate = first.deflated && first.out.size() < first.dataLen;
    e.flags = baseFlags(e) | kFlagDescriptor;
    e.zip64 = mayNeedZip64(e.info.sizeHint);
    e.crc = 0;
    e.usize = e.csize = 0;
    if (first.cipherError) return lost(Result::make(Grade::ArchiveLost, first.cipherError));
    if (auto r = writeLocal(e, e.deflate ? kMethodDeflate : kMethodStored, true); !r.ok()) return r;
    // The worker of the first chunk started the cipher.
    const auto h = e.cipher->header();
    if (!h.empty())
      if (auto r = vol.write(h.data(), h.size()); !r.ok()) return lost(r);
    e.csize = h.size();
    return Result::Ok();
  }

  Result writeChunk(Entry& e, Job& j) {
    if (e.deflate && !j.deflated) {
      loseEntry(e, "Erro de compressão em '" + e.info.name + "'");
      return e.result;
    }
    unsigned char* p = e.deflate ? j.out.data() : j.data();
    std::size_t n = e.deflate ? j.out.size() : j.dataLen;
    if (auto r = writePayload(e, p, n); !r.ok()) return r;
    e.crc = static_cast<std::uint32_t>(crc32_combine(e.crc, j.crc, static_cast<z_off_t>(j.dataLen)));
    e.usize += j.dataLen;
    e.csize += n;
    report(j.dataLen);
    if (!e.zip64 && (e.usize >= kMax32 || e.csize >= kMax32)) {
      loseEntry(e, "Entrada '" + e.info.name + "' maior que o tamanho informado (4 GiB sem Zip64)");
      return e.result;
    }
    return Result::Ok();
  }

  Result finishStreamed(Entry& e) {
    const std::uint64_t body = e.csize - e.cipher->headerSize();
    if (e.deflate && !e.file.empty() && body >= e.usize) return rewriteStored(e);
    if (auto r = writeCipherTrailer(e); !r.ok()) return r;
    e.csize += e.cipher->trailerSize();
    Bytes d;
    d.u32(kSigDescriptor).u32(crcField(*e.cipher, e.crc));
    if (e.zip64) d.u64(e.csize).u64(e.usize);
    else d.u32(static_cast<std::uint32_t>(e.csize)).u32(static_cast<std::uint32_t>(e.usize));
    if (auto r = vol.writeRecord(d.data(), d.size()); !r.ok()) return lost(r);
    addCentral(e, e.deflate ? kMethodDeflate : kMethodStored);
    vol.commit();
    finishEntryResult(e);
    return Result::Ok();
  }

  // The deflated file did not shrink: write it again, stored, with exact sizes.
  Result rewriteStored(Entry& e) {
    if (auto r = vol.rewind(e.start); !r.ok()) return lost(r);
    e.started = false;
    const std::uint32_t crc = e.crc;
    const std::uint64_t size = e.usize;
    SourceFile f;
    if (!f.open(e.file.c_str(), true)) {
      loseEntry(e, "Não foi possível abrir '" + e.file + "': " + errorText(f.error()));
      return e.result;
    }
    e.flags = baseFlags(e);
    e.csize = size + cipherBytes(e);
    e.zip64 = size >= kMax32 || e.csize >= kMax32;
    Result res;
    if (auto r = writeLocal(e, kMethodStored, false); !r.ok()) res = r;
    else if (auto r2 = writeCipherHeader(e, {crc, e.info.dosDateTime, false}); !r2.ok()) res = r2;
    if (!res.ok()) return res;
    if (io.size() < opt.chunkSize) io.resize(opt.chunkSize);
    std::uint64_t left = size;
    std::uint32_t again = 0;
    while (left > 0) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, io.size()));
      long long n = f.read(io.data(), want);
      if (n != static_cast<long long>(want)) {
        loseEntry(e, n < 0 ? "Erro ao ler '" + e.file + "': " + errorText(f.error())
                           : "O arquivo '" + e.file + "' mudou durante a leitura");
        return e.result;
      }
      again = libdeflate_crc32(again, io.data(), want);
      if (auto r = writePayload(e, io.data(), want); !r.ok()) return r;
      left -= want;
    }
    f.close();
    if (again != crc) {
      loseEntry(e, "O arquivo '" + e.file + "' mudou durante a leitura");
      return e.result;
    }
    if (auto r = writeCipherTrailer(e); !r.ok()) return r;
    addCentral(e, kMethodStored);
    vol.commit();
    finishEntryResult(e);
    return Result::Ok();
  }

  void consume(Job& j) {
    if (j.kind == Job::Files) return writeFiles(j);
    Entry& e = *j.entry;
    if (e.lost) return;
    if (j.kind == Job::Fail) {
      loseEntry(e, j.error);
      return;
    }
    if (!e.started) {
      if (j.last) {
        (void)writeWhole(e, j);
        return;
      }
      if (!startStreamed(e, j).ok()) return;
    }
    if (!writeChunk(e, j).ok()) return;
    if (j.last) (void)finishStreamed(e);
  }

  static Result shrunkWarning(const Entry& e) {
    return Result::make(Grade::Warning, "O arquivo '" + e.file + "' mudou de tamanho durante a leitura");
  }

  // ---- entry validation ----------------------------------------------------------------------

  Result checkName(std::string_view name) const {
    if (name.empty()) return Result::make(Grade::EntryLost, "Nome de entrada vazio");
    if (name.size() > 0xFFFF || name.find('\0') != std::string_view::npos)
      return Result::make(Grade::EntryLost, "Nome de entrada inválido: '" + std::string(name) + "'");
    return Result::Ok();
  }

  // ---- files ---------------------------------------------------------------------------------

  // Small files travel in batches: a worker opens, reads, checks and deflates each of them, and
  // this thread only writes them, in order. A batch ends at kBatchFiles files or an eighth of a
  // chunk of input.
  void produceFile(QueuedFile& item) {
    if (item.statError < 0) item.statError = fileFacts(item.path.c_str(), item.facts);
    const FileFacts& st = item.facts;
    if (item.statError != 0) {
      problems.push_back(Result::make(
          Grade::EntryLost, "Não foi possível ler '" + item.path + "': " + errorText(item.statError)));
      return;
    }
    if (!st.regular) {
      problems.push_back(Result::make(Grade::EntryLost, "'" + item.path + "' não é um arquivo"));
      return;
    }
    if (auto r = checkName(item.name()); !r.ok()) {
      problems.push_back(r);
      return;
    }
    if (st.size <= opt.chunkSize) {
      if (!batch) {
        batch = newJob(Job::Files, nullptr);
        batch->files.reserve(kBatchFiles);
        if (!batch->filesCipher) batch->filesCipher = key.make();
      }
      batch->files.push_back({std::move(item.path), std::move(item.storedName), item.nameAt, st});
      batch->filesBytes += st.size;
      if (batch->files.size() >= kBatchFiles || batch->filesBytes >= opt.chunkSize / 8) flushBatch();
      return;
    }
    flushBatch();
    auto e = std::make_shared<Entry>();
    e->cipher = key.make();
    e->info.name = item.name();
    e->info.dosDateTime = dosDateTime(st.mtime);
    e->info.sizeHint = st.size;
    e->info.unixMode = st.mode;
    e->file = std::move(item.path);
    e->fileSize = st.size;
    SourceFile f;
    if (!f.open(e->file.c_str(), true)) {
      problems.push_back(Result::make(Grade::EntryLost,
                                      "Não foi possível abrir '" + e->file + "': " + errorText(f.error())));
      return;
    }
    std::uint64_t off = 0;
    while (!dead && !e->lost) {
      auto j = newJob(Job::Chunk, e);
      primeChunk(*j, off > 0);
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(opt.chunkSize, e->fileSize - off));
      long long n = f.read(j->data(), want);
      if (n < 0) {
        j->kind = Job::Fail;
        j->error = "Erro ao ler '" + e->file + "': " + errorText(f.error());
        push(std::move(j));
        break;
      }
      j->dataLen = static_cast<std::size_t>(n);
      off += j->dataLen;
      j->last = off >= e->fileSize || j->dataLen < want;
      if (j->dataLen < want) e->result.merge(shrunkWarning(*e));
      j->wantDeflate = e->deflate;
      bool last = j->last;
      push(std::move(j));
      if (last) break;
    }
  }
};

// ---- Writer --------------------------------------------------------------------------------

Writer::Writer(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Writer::~Writer() {
  if (impl_->isOpen) (void)close();
}

void Writer::setEncryption(Encryption encryption, std::string_view password) {
  impl_->chosen.set(encryption, password);
}

Result Writer::open(const std::filesystem::path& archive) {
  auto& m = *impl_;
  if (m.isOpen) (void)close();
  m.dead = false;
  m.deadResult = {};
  m.cd.clear();
  m.cdNames.clear();
  m.problems.clear();
  m.inputDone = 0;
  m.cur.reset();
  m.curJob.reset();
  m.key.set(m.chosen.encryption(), m.chosen.password());
  for (auto& j : m.spare) j->filesCipher.reset();
  m.records = m.key.make();
  m.one.cipher = m.key.make();
  if (!m.pool) m.pool = std::make_unique<Pool>(m.opt.threads, m.opt.level);
  m.maxJobs = m.pool->threads() <= 1 ? 1 : 4 * m.pool->threads() + 4;
  // Twice the threads in chunks, and a few more: the queue stays deep enough for the workers
  // while the writing thread encrypts, writes or runs a chunk itself.
  m.maxBytes = m.pool->threads() <= 1 ? 0 : (2 * m.pool->threads() + 4) * m.opt.chunkSize;
  const bool marker = m.opt.splitThreshold > 0 &&
                      (m.opt.totalSizeHint == kUnknownSize || m.opt.totalSizeHint > m.opt.splitThreshold);
  m.vol.onVolume = m.opt.onNewVolume;
  auto r = m.vol.open(archive, m.opt.splitThreshold, marker, m.opt.fileMode);
  if (!r.ok()) {
    m.dead = true;
    m.deadResult = r;
    return r;
  }
  m.isOpen = true;
  return Result::Ok();
}

Result Writer::beginEntry(const EntryInfo& info) {
  auto& m = *impl_;
  if (!m.isOpen || m.dead) return m.deadOr("Arquivo ZIP não está aberto");
  if (m.cur) return Result::make(Grade::EntryLost, "Entrada anterior não foi terminada");
  if (auto r = m.checkName(info.name); !r.ok()) return r;
  m.cur = std::make_shared<Entry>();
  m.cur->cipher = m.key.make();
  m.cur->info = info;
  if (m.cur->info.dosDateTime == 0) m.cur->info.dosDateTime = dosDateTime(std::time(nullptr));
  m.curJob = m.newJob(Job::Chunk, m.cur);
  m.primeChunk(*m.curJob, false);
  return Result::Ok();
}

Result Writer::writeData(const void* data, std::size_t size) {
  auto& m = *impl_;
  if (m.dead) return m.deadResult;
  if (!m.cur) return Result::make(Grade::EntryLost, "Nenhuma entrada aberta");
  auto p = static_cast<const unsigned char*>(data);
  while (size > 0 && !m.cur->lost && !m.dead) {
    Job& j = *m.curJob;
    std::size_t n = std::min(size, m.opt.chunkSize - j.dataLen);
    std::memcpy(j.data() + j.dataLen, p, n);
    j.dataLen += n;
    p += n;
    size -= n;
    if (j.dataLen == m.opt.chunkSize) {
      j.wantDeflate = m.cur->deflate;
      m.helpWhileWaiting = false;
      struct Again {
        bool& help;
        ~Again() { help = true; }
      } again{m.helpWhileWaiting};
      m.push(std::move(m.curJob));
      m.curJob = m.newJob(Job::Chunk, m.cur);
      m.primeChunk(*m.curJob, true);
    }
  }
  if (m.dead) return m.deadResult;
  if (m.cur->lost) return m.cur->result;
  return Result::Ok();
}

Result Writer::finishEntry() {
  auto& m = *impl_;
  if (!m.cur) return m.dead ? m.deadResult : Result::make(Grade::EntryLost, "Nenhuma entrada aberta");
  auto e = std::move(m.cur);
  auto j = std::move(m.curJob);
  if (!m.dead && !e->lost) {
    j->last = true;
    j->wantDeflate = e->deflate;
    m.push(std::move(j));
  }
  m.drain();
  if (m.dead) return m.deadResult;
  return e->result;
}

Result Writer::addFile(const std::filesystem::path& file, const std::string& storedName) {
  FileItem item{file, storedName};
  return addFiles(std::span<const FileItem>(&item, 1));
}

Result Writer::addFiles(std::span<const FileItem> files) {
  auto& m = *impl_;
  if (!m.isOpen || m.dead) return m.deadOr("Arquivo ZIP não está aberto");
  if (m.cur) return Result::make(Grade::EntryLost, "Entrada anterior não foi terminada");
  const std::size_t first = m.problems.size();
  for (const auto& f : files) {
    if (m.dead) break;
    QueuedFile q{f.path.native(), f.storedName};
    m.produceFile(q);
  }
  return m.endFiles(first);
}

Result addQueuedFiles(Writer& w, std::span<QueuedFile> files) {
  auto& m = *w.impl_;
  if (!m.isOpen || m.dead) return m.deadOr("Arquivo ZIP não está aberto");
  if (m.cur) return Result::make(Grade::EntryLost, "Entrada anterior não foi terminada");
  const std::size_t first = m.problems.size();
  for (auto& f : files) {
    if (m.dead) break;
    m.produceFile(f);
  }
  return m.endFiles(first);
}

Result Writer::Impl::endFiles(std::size_t first) {
  auto& m = *this;
  m.flushBatch();
  m.drain();
  Result all;
  for (std::size_t i = first; i < m.problems.size(); ++i) all.merge(m.problems[i]);
  if (m.dead && all.grade != Grade::ArchiveLost) all.merge(m.deadResult);
  return all;
}

Result Writer::close() {
  auto& m = *impl_;
  if (!m.isOpen) return m.deadOr("Arquivo ZIP não está aberto");
  if (m.cur) (void)finishEntry();
  m.drain();
  m.isOpen = false;
  m.key.set(Encryption::None, {});  // every entry is written: the archive's copy of the password goes
  if (m.dead) {
    m.vol.abandon();
    return m.deadResult;
  }
  auto& vol = m.vol;
  // Central directory.
  Pos cdStart;
  bool haveStart = false;
  std::uint64_t cdSize = 0;
  std::vector<std::uint32_t> cdDisk;  // disk of each record, for "entries on this disk"
  cdDisk.reserve(m.cd.size());
  Bytes h;
  for (const auto& c : m.cd) {
    h.clear();
    Bytes x;
    if (c.usize >= kMax32) x.u64(c.usize);
    if (c.csize >= kMax32) x.u64(c.csize);
    if (c.local.offset >= kMax32) x.u64(c.local.offset);
    if (c.local.disk >= kMax16) x.u32(c.local.disk);
    const auto extraLen = static_cast<std::uint16_t>((x.size() ? 4 + x.size() : 0) + m.records->extraSize());
    std::uint16_t need = c.versionNeeded;
    if (x.size() && need < 45) need = 45;
    h.u32(kSigCentral).u16(kMadeBy).u16(need).u16(c.flags).u16(m.records->method(c.method));
    h.u16(static_cast<std::uint16_t>(c.dosDateTime & 0xFFFF))
        .u16(static_cast<std::uint16_t>(c.dosDateTime >> 16));
    h.u32(c.crc).u32(clamp32(c.csize)).u32(clamp32(c.usize));
    const std::string_view name = std::string_view(m.cdNames).substr(c.nameAt, c.nameLen);
    h.u16(c.nameLen).u16(extraLen).u16(0);
    h.u16(clamp16(c.local.disk)).u16(0).u32(c.extAttr).u32(clamp32(c.local.offset));
    h.str(name);
    if (x.size()) h.u16(kZip64ExtraTag).u16(static_cast<std::uint16_t>(x.size())).raw(x.data(), x.size());
    m.records->extra(c.method, h);
    Pos at;
    if (auto r = vol.writeRecord(h.data(), h.size(), &at); !r.ok()) return m.lost(r);
    if (!haveStart) {
      cdStart = at;
      haveStart = true;
    }
    cdDisk.push_back(at.disk);
    cdSize += h.size();
  }
  // End records: Zip64 end record and locator when needed, then the end record, together.
  Pos end;
  if (auto r = vol.reserve(56 + 20 + 22, end); !r.ok()) return m.lost(r);
  if (!haveStart) cdStart = end;
  const std::uint64_t total = m.cd.size();
  const std::uint64_t onDisk = static_cast<std::uint64_t>(std::count(cdDisk.begin(), cdDisk.end(), end.disk));
  const bool zip64 = total >= kMax16 || onDisk >= kMax16 || cdSize >= kMax32 || cdStart.offset >= kMax32 ||
                     end.disk >= kMax16 || cdStart.disk >= kMax16;
  h.clear();
  if (zip64) {
    h.u32(kSigZip64End).u64(44).u16(kMadeBy).u16(45).u32(end.disk).u32(cdStart.disk);
    h.u64(onDisk).u64(total).u64(cdSize).u64(cdStart.offset);
    h.u32(kSigZip64Locator).u32(end.disk).u64(end.offset).u32(end.disk + 1);
  }
  h.u32(kSigEnd).u16(clamp16(end.disk)).u16(clamp16(cdStart.disk));
  h.u16(clamp16(onDisk)).u16(clamp16(total)).u32(clamp32(cdSize)).u32(clamp32(cdStart.offset)).u16(0);
  if (auto r = vol.write(h.data(), h.size()); !r.ok()) return m.lost(r);
  if (auto r = vol.close(); !r.ok()) return m.lost(r);
  return Result::Ok();
}

const std::vector<Result>& Writer::problems() const { return impl_->problems; }
std::uint64_t Writer::entryCount() const { return impl_->cd.size(); }

}  // namespace zipw
