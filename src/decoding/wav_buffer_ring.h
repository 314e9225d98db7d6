#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "decoding/progress.h"
#include "stream/adpcm_decoder.h"

namespace tavrik {

// The WAV writer's buffer: a nominal capacity of 1,048,576 bytes plus room for the
// one sample stored before a write. It is written out when a sample arrives while it
// holds more than the nominal capacity, so every write inside a track is
// kWavBufferSize bytes.
constexpr std::size_t kWavNominalCapacity = 1'048'576;
constexpr std::size_t kWavBufferSize = kWavNominalCapacity + 2;

// A ring of WAV buffers and the thread that writes them in order, so that decoding
// and the system's copying of the bytes overlap: up to `queued` filled buffers wait
// for their writes or are being written while the next is filled. Each write that
// succeeds calls the progress; after one fails, none is tried. Where no thread can be
// started, each write happens in place instead, and a failure is told as the
// thread would tell it.
//
// Past the buffer being filled, PCM may be laid out ahead (at ahead()) and taken in
// later, without a copy: so the decoders can write whole blocks where they will be
// written out. What runs past the ring's last buffer lands in a spill area after it
// and moves to the first buffer when the ring comes round to it.
//
// A failed write is told at a later hand-over, or at the end; the history the
// decoding hands on is then the one it had when it handed over the buffer after the
// failed one, the moment a writer with one write in flight would have told it.
class WavBufferRing {
 public:
  // `buffers` buffers and `spill` bytes after the last; `queued` (at least one, fewer
  // than `buffers`) filled buffers may wait for the write thread.
  WavBufferRing(std::size_t buffers, std::size_t spill, std::size_t queued);
  ~WavBufferRing();
  WavBufferRing(const WavBufferRing&) = delete;
  WavBufferRing& operator=(const WavBufferRing&) = delete;

  // False when the buffers could not be had.
  bool allocated() const { return memory_ && histories_ && sizes_; }

  // Starts the write thread for a file, from the first buffer, empty; the buffers are
  // written there from now on, until finish().
  void start(std::FILE* file, const Progress& progress);

  // The buffer being filled, and how much of it is.
  std::uint8_t* pending() const { return pending_; }
  std::size_t& fill() { return fill_; }

  // Hands the filled buffer to the write thread, with the decoding's history at this
  // moment, and goes on with the next one; false once a failed write is told.
  bool submit_pending(const DecoderHistory& history);

  // Copies PCM bytes in, sample by sample, handing a buffer over when a sample arrives
  // while it is full (which may be in the middle of a frame pair); `history` is the
  // one after these bytes. False once a failed write is told.
  bool append(std::span<const std::uint8_t> pcm, const DecoderHistory& history);

  // Where the PCM that comes `skip` bytes after the filled ones goes: room for
  // `spill` bytes in a row. What is laid out there must end before the buffers that
  // may still wait for their writes: within buffers - queued buffers of the start of
  // the one being filled.
  std::uint8_t* ahead(std::size_t skip) const;

  // Takes the next `pairs` frame pairs of PCM, already laid out at ahead(0), as if
  // appended; `states` holds the history after each of them.
  bool take(std::size_t pairs, std::span<const DecoderHistory> states);

  // Waits for the writes and ends the thread; false when any write failed.
  bool finish();

  // After a failed write is told: the history handed over with the buffer after the
  // failed one, when there was that hand-over; otherwise `history` stays as it is.
  void history_at_failure(DecoderHistory& history) const;

 private:
  void run();
  bool write_now(std::span<const std::uint8_t> bytes);
  void stop();
  std::size_t ring_bytes() const { return buffers_ * kWavBufferSize; }
  void next_buffer();

  Progress progress_ = nullptr;
  std::size_t buffers_;
  std::size_t queued_;
  std::unique_ptr<std::uint8_t[]> memory_;
  std::unique_ptr<DecoderHistory[]> histories_;  // handed over with each buffer
  std::unique_ptr<std::size_t[]> sizes_;
  std::size_t current_ = 0;
  std::uint8_t* pending_ = nullptr;
  std::size_t fill_ = 0;
  std::size_t handed_ = 0;  // hand-overs so far, the one that failed in place included

  std::FILE* file_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t submitted_ = 0;
  std::size_t written_ = 0;
  bool failed_ = false;
  std::size_t told_ = 0;  // the hand-over whose history goes on after a failure
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tavrik
