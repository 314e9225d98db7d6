#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "writers/track_result.h"

namespace tavrik {

// The WAV writer's buffer: a nominal capacity of 1,048,576 bytes plus room for the
// one sample stored before a write. It is written out when a sample arrives while it
// holds more than the nominal capacity, so every write inside a track is
// kWavBufferSize bytes.
constexpr std::size_t kWavNominalCapacity = 1'048'576;
constexpr std::size_t kWavBufferSize = kWavNominalCapacity + 2;

// Two WAV buffers and the thread that writes them: one is filled while the other
// is being written, so that decoding and the system's copying of the bytes
// overlap. One write is in flight at a time; each that succeeds calls the progress.
// Where no thread can be started, each write happens in place instead.
class WavDoubleBuffer {
 public:
  explicit WavDoubleBuffer(const Progress& progress);
  ~WavDoubleBuffer();
  WavDoubleBuffer(const WavDoubleBuffer&) = delete;
  WavDoubleBuffer& operator=(const WavDoubleBuffer&) = delete;

  // False when the buffers could not be had.
  bool allocated() const { return memory_ != nullptr; }

  // Starts the write thread for the file; the buffers are written there from now on.
  void start(std::FILE* file);

  // The buffer being filled, and how much of it is.
  std::uint8_t* pending() const { return pending_; }
  std::size_t& fill() { return fill_; }

  // Hands the filled buffer to the write thread and goes on with the other one;
  // false once any write has failed.
  bool submit_pending();

  // Copies PCM bytes in, sample by sample, handing a buffer to the write thread
  // when a sample arrives while it is full (which may be in the middle of a frame
  // pair). False once a write has failed; `stored` then says how many bytes it took.
  bool append(std::span<const std::uint8_t> pcm, std::size_t& stored);

  // Waits for the write in flight and ends the thread; false when any write failed.
  bool finish();

 private:
  void run();
  bool write_now(std::span<const std::uint8_t> bytes);
  void stop();

  Progress progress_;
  std::unique_ptr<std::uint8_t[]> memory_;
  std::array<std::uint8_t*, 2> buffers_{};
  std::size_t current_ = 0;
  std::uint8_t* pending_ = nullptr;
  std::size_t fill_ = 0;

  std::FILE* file_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::span<const std::uint8_t> queued_;
  bool busy_ = false;
  bool failed_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tavrik
