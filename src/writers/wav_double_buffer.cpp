#include "writers/wav_double_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/file_io.h"

namespace tavrik {

WavDoubleBuffer::WavDoubleBuffer(const Progress& progress)
    : progress_(progress), memory_(new (std::nothrow) std::uint8_t[2 * kWavBufferSize]()) {
  if (!memory_) return;
  buffers_ = {memory_.get(), memory_.get() + kWavBufferSize};
  pending_ = buffers_[0];
}

WavDoubleBuffer::~WavDoubleBuffer() { stop(); }

void WavDoubleBuffer::start(std::FILE* file) {
  file_ = file;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to be had: submit_pending() writes in place.
  }
}

void WavDoubleBuffer::stop() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool WavDoubleBuffer::write_now(std::span<const std::uint8_t> bytes) {
  if (!platform::write_bytes(file_, bytes)) return false;
  progress_();
  return true;
}

bool WavDoubleBuffer::submit_pending() {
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
  current_ ^= 1;
  pending_ = buffers_[current_];
  fill_ = 0;
  return true;
}

bool WavDoubleBuffer::append(std::span<const std::uint8_t> pcm, std::size_t& stored) {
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

bool WavDoubleBuffer::finish() {
  bool written = true;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    written = !failed_;
  }
  stop();
  return written;
}

void WavDoubleBuffer::run() {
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
