#pragma once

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

// A ring of WAV buffers and the thread that writes them: one is filled while the one
// before it is being written, so that decoding and the system's copying of the bytes
// overlap. One write is in flight at a time; each that succeeds calls the progress.
// Where no thread can be started, each write happens in place instead.
//
// Past the buffer being filled, PCM may be laid out ahead (at ahead()) and taken in
// later, without a copy: so the decoders can write a whole block where it will be
// written out. What runs past the ring's last buffer lands in a spill area after it
// and moves to the first buffer when the ring comes round to it.
class WavBufferRing {
 public:
  // `buffers` buffers (two at least) and `spill` bytes after the last.
  WavBufferRing(const Progress& progress, std::size_t buffers, std::size_t spill);
  ~WavBufferRing();
  WavBufferRing(const WavBufferRing&) = delete;
  WavBufferRing& operator=(const WavBufferRing&) = delete;

  // False when the buffers could not be had.
  bool allocated() const { return memory_ != nullptr; }

  // Starts the write thread for the file; the buffers are written there from now on.
  void start(std::FILE* file);

  // The buffer being filled, and how much of it is.
  std::uint8_t* pending() const { return pending_; }
  std::size_t& fill() { return fill_; }

  // Hands the filled buffer to the write thread and goes on with the next one;
  // false once any write has failed.
  bool submit_pending();

  // Copies PCM bytes in, sample by sample, handing a buffer to the write thread
  // when a sample arrives while it is full (which may be in the middle of a frame
  // pair). False once a write has failed; `stored` then says how many bytes it took.
  bool append(std::span<const std::uint8_t> pcm, std::size_t& stored);

  // Where the PCM that comes `skip` bytes after the filled ones goes: room for
  // `spill` bytes in a row. What is laid out there must end before the buffer that
  // precedes the one being filled, the one that may be in flight: within
  // buffers - 1 buffers of that one's start.
  std::uint8_t* ahead(std::size_t skip) const;

  // Takes the next `bytes` bytes, already laid out at ahead(0), as if appended.
  bool take(std::size_t bytes, std::size_t& stored);

  // Waits for the write in flight and ends the thread; false when any write failed.
  bool finish();

 private:
  void run();
  bool write_now(std::span<const std::uint8_t> bytes);
  void stop();
  std::size_t ring_bytes() const { return buffers_ * kWavBufferSize; }

  Progress progress_;
  std::size_t buffers_;
  std::unique_ptr<std::uint8_t[]> memory_;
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
