#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <span>
#include <thread>

namespace tavrik {

// Writes an output's buffers on a second thread while the caller fills the next
// one, so that decoding and the system's copying of the bytes overlap. One write is
// in flight at a time, and a write that succeeds prints its progress dot. The
// caller prints nothing while a write may be in flight. Where no thread can be
// started, each write happens in place instead.
class BackgroundWriter {
 public:
  explicit BackgroundWriter(std::FILE* file);
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Waits for the write in flight, then starts writing these bytes, which stay
  // untouched until the next submit or wait. False once any write has failed.
  bool submit(std::span<const std::uint8_t> bytes);

  // Waits until no write is in flight. False when any write has failed.
  bool wait();

 private:
  void run();
  bool write_now(std::span<const std::uint8_t> bytes);

  std::FILE* file_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::span<const std::uint8_t> queued_;
  bool busy_ = false;
  bool failed_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tavrik
