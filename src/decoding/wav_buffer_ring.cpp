#include "decoding/wav_buffer_ring.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/file_io.h"
#include "platform/interrupt.h"
#include "stream/stream_layout.h"

namespace tavrik {

WavBufferRing::WavBufferRing(std::size_t buffers, std::size_t spill, std::size_t queued)
    : buffers_(buffers),
      queued_(queued),
      memory_(new (std::nothrow) std::uint8_t[buffers * kWavBufferSize + spill]()),
      histories_(new (std::nothrow) DecoderHistory[buffers]),
      sizes_(new (std::nothrow) std::size_t[buffers]()),
      pending_(memory_.get()) {}

WavBufferRing::~WavBufferRing() { stop(); }

void WavBufferRing::start(std::FILE* file, const Progress& progress) {
  stop();
  file_ = file;
  progress_ = progress;
  current_ = 0;
  pending_ = memory_.get();
  fill_ = 0;
  handed_ = 0;
  submitted_ = 0;
  written_ = 0;
  failed_ = false;
  told_ = 0;
  stopping_ = false;
  platform::start_threads_without_interrupts([this] {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread to be had: submit_pending() writes in place.
    }
  });
}

void WavBufferRing::stop() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return written_ == submitted_ || failed_; });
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

void WavBufferRing::next_buffer() {
  current_ = current_ + 1 == buffers_ ? 0 : current_ + 1;
  pending_ = memory_.get() + current_ * kWavBufferSize;
  fill_ = 0;
}

bool WavBufferRing::submit_pending(const DecoderHistory& history) {
  histories_[current_] = history;
  ++handed_;
  if (!thread_.joinable()) {
    // In place, a failed write is told at the next hand-over too, as the write
    // thread tells it, so that the history handed on is the same either way.
    if (failed_) return false;
    if (!write_now(std::span<const std::uint8_t>(pending_, fill_))) {
      failed_ = true;
      told_ = handed_;
    }
  } else {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return submitted_ - written_ < queued_ || failed_; });
      if (failed_) return false;
      sizes_[current_] = fill_;
      ++submitted_;
    }
    changed_.notify_all();
  }
  next_buffer();
  return true;
}

bool WavBufferRing::append(std::span<const std::uint8_t> pcm, const DecoderHistory& history) {
  constexpr std::size_t kSampleBytes = 2;
  for (std::size_t stored = 0; stored < pcm.size();) {
    if (fill_ == kWavBufferSize && !submit_pending(history)) return false;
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

bool WavBufferRing::take(std::size_t pairs, std::span<const DecoderHistory> states) {
  const std::size_t bytes = pairs * kPcmBytesPerPair;
  // Laid out from inside the ring, what ran past its end waits in the spill area.
  const bool laid_out_inside = pending_ + fill_ < memory_.get() + ring_bytes();
  for (std::size_t stored = 0; stored < bytes;) {
    if (fill_ == kWavBufferSize) {
      // The sample that found the buffer full belongs to this pair.
      if (!submit_pending(states[stored / kPcmBytesPerPair])) return false;
      if (current_ == 0 && laid_out_inside) std::memcpy(pending_, memory_.get() + ring_bytes(), bytes - stored);
    }
    const std::size_t count = std::min(kWavBufferSize - fill_, bytes - stored);
    fill_ += count;
    stored += count;
  }
  return true;
}

bool WavBufferRing::finish() {
  // The write thread sets the flag under the lock: it is read only there, or once
  // the thread has ended.
  stop();
  return !failed_;
}

void WavBufferRing::history_at_failure(DecoderHistory& history) const {
  if (failed_ && told_ < handed_) history = histories_[told_ % buffers_];
}

void WavBufferRing::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || (written_ < submitted_ && !failed_); });
    if (stopping_) return;
    const std::size_t slot = written_ % buffers_;
    const std::span<const std::uint8_t> bytes(memory_.get() + slot * kWavBufferSize, sizes_[slot]);
    lock.unlock();
    const bool written = write_now(bytes);
    lock.lock();
    if (written) {
      ++written_;
    } else {
      failed_ = true;
      told_ = written_ + 1;  // where one write in flight would have told it
    }
    changed_.notify_all();
  }
}

}  // namespace tavrik
