#include "Compressor.h"

#include <libdeflate.h>
#include <sched.h>
#include <algorithm>
#include <cstdint>

namespace zipw {

Deflater::Deflater(int level) : level_(std::clamp(level, 0, 12)) {}

Deflater::~Deflater() {
  if (c_) libdeflate_free_compressor(c_);
  if (infReady_) inflateEnd(&inf_);
}

bool Deflater::ready() {
  if (!c_) c_ = libdeflate_alloc_compressor(level_);
  return c_ != nullptr;
}

std::size_t Deflater::append(const unsigned char* in, std::size_t size, Buffer& out, std::size_t at) {
  if (!ready()) return 0;
  const std::size_t bound = libdeflate_deflate_compress_bound(c_, size) + 8;
  if (out.size() < at + bound) out.resize(at + bound);
  const std::size_t n = libdeflate_deflate_compress(c_, in, size, out.data() + at, bound);
  return n == 0 ? 0 : at + n;
}

bool Deflater::run(const unsigned char* in, std::size_t size, bool finish, Buffer& out) {
  const std::size_t n = append(in, size, out, 0);
  if (n == 0) return false;
  out.resize(n);
  return finish || leaveOpen(out);
}

// Walks the blocks of the complete stream in `out` with inflate(Z_BLOCK), which stops at every
// block boundary and tells how many bits of the last byte it read are still unused. The last
// boundary before the end is the final block's header: its first bit (BFINAL) is cleared. At
// the end of the final block an empty stored block follows: three zero header bits, zero bits up
// to the byte boundary, then LEN 0 and NLEN 0xFFFF.
bool Deflater::leaveOpen(Buffer& out) {
  if (!infReady_) {
    if (inflateInit2(&inf_, -15) != Z_OK) return false;
    infReady_ = true;
  } else if (inflateReset(&inf_) != Z_OK) {
    return false;
  }
  if (scratch_.size() == 0) scratch_.resize(std::size_t{256} * 1024);
  inf_.next_in = out.data();
  inf_.avail_in = static_cast<uInt>(out.size());
  std::uint64_t header = 0, end = 0;
  for (;;) {
    inf_.next_out = scratch_.data();
    inf_.avail_out = static_cast<uInt>(scratch_.size());
    const int rc = inflate(&inf_, Z_BLOCK);
    if (rc != Z_OK) return false;  // a complete stream reaches its final block's end first
    if (inf_.data_type & 128) {
      const std::uint64_t bit = std::uint64_t{inf_.total_in} * 8 - (inf_.data_type & 7);
      if (inf_.data_type & 64) {
        end = bit;
        break;
      }
      header = bit;
    }
  }
  unsigned char* p = out.data();
  p[header / 8] &= static_cast<unsigned char>(~(1u << (header % 8)));
  const std::size_t len = static_cast<std::size_t>((end + 3 + 7) / 8);
  out.resize(len + 4);
  p = out.data();
  if (end % 8) p[end / 8] &= static_cast<unsigned char>((1u << (end % 8)) - 1);
  for (std::size_t i = static_cast<std::size_t>((end + 7) / 8); i < len; ++i) p[i] = 0;
  p[len] = 0;
  p[len + 1] = 0;
  p[len + 2] = 0xFF;
  p[len + 3] = 0xFF;
  return true;
}

unsigned usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

Pool::Pool(unsigned threads, int level)
    : threads_(threads == 0 ? 1 : threads), level_(level), inline_(level) {
  if (threads_ > 1) {
    workers_.reserve(threads_ - 1);
    for (unsigned i = 1; i < threads_; ++i)
      workers_.emplace_back([this](const std::stop_token& st) { loop(st); });
  }
}

Pool::~Pool() {
  {
    std::lock_guard lk(m_);
    stop_ = true;
  }
  cv_.notify_all();
  workers_.clear();  // joins
}

void Pool::submit(Task* t) {
  if (threads_ <= 1) {
    t->run(inline_);
    t->done = true;
    return;
  }
  {
    std::lock_guard lk(m_);
    t->done = false;
    q_.push_back(t);
  }
  cv_.notify_one();
}

void Pool::wait(Task* t, bool help) {
  if (threads_ <= 1) return;
  std::unique_lock lk(m_);
  while (!t->done) {
    if (q_.empty() || !help) {
      doneCv_.wait(lk);
      continue;
    }
    Task* other = q_.front();
    q_.pop_front();
    lk.unlock();
    other->run(inline_);
    lk.lock();
    other->done = true;
  }
}

void Pool::loop(const std::stop_token&) {
  Deflater d(level_);
  for (;;) {
    Task* t;
    {
      std::unique_lock lk(m_);
      cv_.wait(lk, [&] { return stop_ || !q_.empty(); });
      if (q_.empty()) return;
      t = q_.front();
      q_.pop_front();
    }
    t->run(d);
    {
      std::lock_guard lk(m_);
      t->done = true;
    }
    doneCv_.notify_all();
  }
}

}  // namespace zipw
