// Deflate of independent chunks and the worker threads that run them.
// A chunk is primed with the previous 32 KiB of the entry as dictionary and, unless it is the
// last, ends on a byte boundary (Z_SYNC_FLUSH), so the chunks of an entry concatenate into one
// standard raw deflate stream.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <zlib.h>

namespace zipw {

inline constexpr std::size_t kDictSize = 32768;

class Deflater {
public:
  explicit Deflater(int level);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  // Replaces `out` with the deflated `in`. Returns false on a zlib failure (memory).
  bool run(const unsigned char* dict, std::size_t dictLen, const unsigned char* in,
           std::size_t size, bool finish, std::vector<unsigned char>& out);

private:
  z_stream z_{};
  int level_;
  bool ready_ = false;
};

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

  // With one thread the task runs at once on the caller's thread.
  void submit(Task* t);
  void wait(Task* t);
  unsigned threads() const { return threads_; }

private:
  void loop(std::stop_token st);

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
