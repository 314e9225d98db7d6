#include "writers/wav_buffer_ring.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/file_io.h"

namespace tavrik {

WavBufferRing::WavBufferRing(const Progress& progress, std::size_t buffers, std::size_t spill)
    : progress_(progress),
      buffers_(buffers),
      memory_(new (std::nothrow) std::uint8_t[buffers * kWavBufferSize + spill]()),
      pending_(memory_.get()) {}

WavBufferRing::~WavBufferRing() { stop(); }

void WavBufferRing::start(std::FILE* file) {
  file_ = file;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to be had: submit_pending() writes in place.
  }
}

void WavBufferRing::stop() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool WavBufferRing::write_now(std::span<const std::uint8_t> bytes) {
  if (!platform::write_bytes(file_, bytes)) return false;
  progress_();
  return true;
}

bool WavBufferRing::submit_pending() {
  const std::span<const std::uint8_t> bytes(pending_, fill_);
  if (!thread_.joinable()) {
    failed_ = failed_ || !write_now(bytes);
    if (failed_) return false;
  } else {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !busy_; });
      if (failed_) return false;
      queued_ = bytes;
      busy_ = true;
    }
    changed_.notify_all();
  }
  current_ = current_ + 1 == buffers_ ? 0 : current_ + 1;
  pending_ = memory_.get() + current_ * kWavBufferSize;
  fill_ = 0;
  return true;
}

bool WavBufferRing::append(std::span<const std::uint8_t> pcm, std::size_t& stored) {
  constexpr std::size_t kSampleBytes = 2;
  for (stored = 0; stored < pcm.size();) {
    if (fill_ == kWavBufferSize && !submit_pending()) return false;
    const std::size_t count = std::min(kWavBufferSize - fill_, pcm.size() - stored) / kSampleBytes * kSampleBytes;
    std::memcpy(pending_ + fill_, pcm.data() + stored, count);
    fill_ += count;
    stored += count;
  }
  return true;
}

std::uint8_t* WavBufferRing::ahead(std::size_t skip) const {
  std::size_t at = current_ * kWavBufferSize + fill_ + skip;
  if (at >= ring_bytes()) at -= ring_bytes();
  return memory_.get() + at;
}

bool WavBufferRing::take(std::size_t bytes, std::size_t& stored) {
  // Laid out from inside the ring, what ran past its end waits in the spill area.
  const bool spilled = pending_ + fill_ < memory_.get() + ring_bytes();
  for (stored = 0; stored < bytes;) {
    if (fill_ == kWavBufferSize) {
      if (!submit_pending()) return false;
      if (current_ == 0 && spilled) std::memmove(pending_, memory_.get() + ring_bytes(), bytes - stored);
    }
    const std::size_t count = std::min(kWavBufferSize - fill_, bytes - stored);
    fill_ += count;
    stored += count;
  }
  return true;
}

bool WavBufferRing::finish() {
  bool written = true;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    written = !failed_;
  }
  stop();
  return written;
}

void WavBufferRing::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return busy_ || stopping_; });
    if (!busy_) return;
    const std::span<const std::uint8_t> bytes = queued_;
    lock.unlock();
    const bool written = write_now(bytes);
    lock.lock();
    failed_ = failed_ || !written;
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace tavrik
