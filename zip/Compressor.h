// Deflate of independent chunks and the worker threads that run them.
// Each chunk is deflated on its own (libdeflate, whole buffer). A chunk that is not the last of
// its entry is then made to continue: its final block is marked as not final and an empty
// stored block brings it to a byte boundary (the bytes zlib's sync flush writes), so the chunks
// of an entry concatenate into one standard raw deflate stream.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <zlib.h>

struct libdeflate_compressor;

namespace zipw {

// A byte buffer that does not zero what it allocates: pages count as memory only once written.
class Buffer {
 public:
  unsigned char* data() { return p_.get(); }
  const unsigned char* data() const { return p_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return cap_; }
  // Keeps the first min(size, n) bytes.
  void resize(std::size_t n) {
    if (n > cap_) {
      auto q = std::make_unique_for_overwrite<unsigned char[]>(n);
      if (size_) std::memcpy(q.get(), p_.get(), size_);
      p_ = std::move(q);
      cap_ = n;
    }
    size_ = n;
  }
  void release() {
    p_.reset();
    cap_ = size_ = 0;
  }

 private:
  std::unique_ptr<unsigned char[]> p_;
  std::size_t cap_ = 0, size_ = 0;
};

class Deflater {
 public:
  explicit Deflater(int level);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  // Replaces `out` with the deflated `in`; unless `finish`, the stream is left open for the
  // next chunk. Returns false on a failure (memory).
  bool run(const unsigned char* in, std::size_t size, bool finish, Buffer& out);
  // Deflates `in` as a whole stream into out[at..); the new length of `out`, 0 on a failure.
  std::size_t append(const unsigned char* in, std::size_t size, Buffer& out, std::size_t at);

 private:
  bool ready();
  bool leaveOpen(Buffer& out);

  libdeflate_compressor* c_ = nullptr;
  int level_;
  z_stream inf_{};
  bool infReady_ = false;
  Buffer scratch_;
};

// The processors this process may run on (its affinity, as taskset or a container sets it),
// at least 1.
unsigned usableProcessors();

class Pool {
 public:
  struct Task {
    virtual ~Task() = default;
    virtual void run(Deflater& d) = 0;
    bool done = false;  // guarded by the pool's mutex when threads run
  };

  Pool(unsigned threads, int level);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // `threads` compress in all: threads - 1 workers and the caller's thread, which runs queued
  // tasks while it waits (unless !help: a caller that must get back to its source at once).
  // With one thread a task runs at once on submit.
  void submit(Task* t);
  void wait(Task* t, bool help = true);
  unsigned threads() const { return threads_; }

 private:
  void loop(const std::stop_token& st);

  unsigned threads_;
  int level_;
  Deflater inline_;
  std::mutex m_;
  std::condition_variable cv_;      // work available
  std::condition_variable doneCv_;  // a task finished
  std::deque<Task*> q_;
  bool stop_ = false;
  std::vector<std::jthread> workers_;
};

}  // namespace zipw
