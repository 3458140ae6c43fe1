#include "Compressor.h"

namespace zipw {

Deflater::Deflater(int level) : level_(level) {}

Deflater::~Deflater() {
  if (ready_) deflateEnd(&z_);
}

bool Deflater::run(const unsigned char* dict, std::size_t dictLen, const unsigned char* in,
                   std::size_t size, bool finish, Buffer& out) {
  if (!ready_) {
    if (deflateInit2(&z_, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    ready_ = true;
  } else if (deflateReset(&z_) != Z_OK) {
    return false;
  }
  if (dictLen > 0 &&
      deflateSetDictionary(&z_, dict, static_cast<uInt>(dictLen)) != Z_OK)
    return false;
  std::size_t cap = deflateBound(&z_, static_cast<uLong>(size)) + 64;
  if (out.size() < cap) out.resize(cap);
  z_.next_in = const_cast<unsigned char*>(in);
  z_.avail_in = static_cast<uInt>(size);
  std::size_t produced = 0;
  const int flush = finish ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    z_.next_out = out.data() + produced;
    z_.avail_out = static_cast<uInt>(out.size() - produced);
    int rc = deflate(&z_, flush);
    produced = out.size() - z_.avail_out;
    if (rc == Z_STREAM_ERROR) return false;
    if (finish ? rc == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out > 0)) break;
    out.resize(out.size() + out.size() / 2 + 1024);
  }
  out.resize(produced);
  return true;
}

Pool::Pool(unsigned threads, int level)
    : threads_(threads == 0 ? 1 : threads), level_(level), inline_(level) {
  if (threads_ > 1) {
    workers_.reserve(threads_ - 1);
    for (unsigned i = 1; i < threads_; ++i)
      workers_.emplace_back([this](std::stop_token st) { loop(st); });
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

void Pool::wait(Task* t) {
  if (threads_ <= 1) return;
  std::unique_lock lk(m_);
  while (!t->done) {
    if (q_.empty()) {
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

void Pool::loop(std::stop_token) {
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
