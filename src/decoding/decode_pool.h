#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "decoding/stretched_block.h"

namespace tavrik {

// The run's decoding threads: the caller and `threads - 1` helpers, which take the
// stretches of the blocks queued, oldest first, in groups of kKernelStretches. With
// one thread there is no helper: the caller decodes each block's one group itself.
// Where helpers cannot be started, the caller decodes alone.
class DecodePool {
 public:
  // The blocks that can be queued at a time: enough that the helpers still have work
  // while the writes hold the caller back for a moment.
  static constexpr std::size_t kMostBlocks = 5;

  explicit DecodePool(unsigned threads);
  ~DecodePool();
  DecodePool(const DecodePool&) = delete;
  DecodePool& operator=(const DecodePool&) = delete;

  // The threads that decode, the caller's included.
  unsigned threads() const { return static_cast<unsigned>(helpers_.size()) + 1; }

  // How many stretches a block is cut into for all the threads. The blocks queued
  // side by side already keep them busy: as few groups as give each thread one, a
  // group a block where there are no more threads than blocks being decoded (all but
  // the oldest, which its caller makes exact). Fewer stretches are fewer fixed up.
  std::size_t stretches_a_block() const {
    constexpr std::size_t kBlocksDecoded = kMostBlocks - 1;
    return kKernelStretches * ((threads() + kBlocksDecoded - 1) / kBlocksDecoded);
  }

  // Queues a block's stretches for the helpers, behind those queued before, while
  // the caller does other work; at most kMostBlocks at a time. The stretches must stay
  // until their finish().
  void start(std::span<Stretch> stretches);

  // The caller decodes what the helpers have not taken of the oldest block queued,
  // and of later ones while the helpers end it, and lets it go.
  void finish();

 private:
  // A block's stretches and how far the threads are with its groups.
  struct Job {
    std::span<Stretch> stretches;
    std::size_t next_group = 0;
    std::size_t groups = 0;
    std::size_t groups_done = 0;
  };

  void help();
  // Takes the next group not taken, oldest block first, decodes it and counts it
  // done; false when every group is taken.
  bool decode_next_group();

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  std::array<Job, kMostBlocks> jobs_{};
  std::size_t oldest_ = 0;
  std::size_t queued_ = 0;
  std::atomic<unsigned long long> generation_{0};
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> helpers_;
};

// More threads than this cannot help: a block has at most this many groups.
constexpr unsigned kMostThreads = StretchedBlock::kMaxStretches / kKernelStretches;

// The threads a setting of TAVRIK_THREADS asks for: a plain whole number from 1 to
// kMostThreads; 0 for anything else.
unsigned threads_from_setting(std::string_view setting);

// The number of decoding threads: what the setting asks for, otherwise (no setting,
// or one that asks for nothing sound) one a processor, up to kMostThreads.
unsigned decode_threads(const char* setting);

}  // namespace tavrik
