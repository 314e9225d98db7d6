#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "stream/stretch_decoder.h"

namespace tavrik {

// The run's decoding threads: the caller and `threads - 1` helpers, which take the
// stretches of a block in groups of kKernelStretches. One is today's single chain
// pair: no helper, and the WAV writer decodes pair after pair. Where helpers cannot
// be started, the caller decodes alone.
class DecodePool {
 public:
  explicit DecodePool(unsigned threads);
  ~DecodePool();
  DecodePool(const DecodePool&) = delete;
  DecodePool& operator=(const DecodePool&) = delete;

  // The threads that decode, the caller's included.
  unsigned threads() const { return static_cast<unsigned>(helpers_.size()) + 1; }

  // Decodes the stretches (decode_stretches on each group) and returns when all are done.
  void decode(std::span<Stretch> stretches) {
    start(stretches);
    finish();
  }

  // Lets the helpers begin on the stretches while the caller does other work; the
  // stretches must stay until finish().
  void start(std::span<Stretch> stretches);

  // The caller decodes what the helpers have not taken, and waits for the rest.
  void finish();

 private:
  void help();
  // Takes and decodes groups of the current block until none is left.
  void take_groups();

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  std::span<Stretch> stretches_;
  std::size_t next_group_ = 0;
  std::size_t groups_ = 0;
  std::size_t groups_done_ = 0;
  std::atomic<unsigned long long> generation_{0};
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> helpers_;
};

// The number of decoding threads: TAVRIK_THREADS when it is a number from 1 up,
// otherwise the machine's processors.
unsigned decode_threads(const char* setting);

}  // namespace tavrik
