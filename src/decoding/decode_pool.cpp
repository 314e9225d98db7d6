#include "decoding/decode_pool.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "platform/interrupt.h"

namespace tavrik {
unsigned threads_from_setting(std::string_view setting) {
  // Digits only: no sign, no space, which strtoul would take (and "-1" wrap).
  if (setting.empty() || setting.size() > 2 || setting.find_first_not_of("0123456789") != std::string_view::npos) {
    return 0;
  }
  unsigned wanted = 0;
  for (const char digit : setting) wanted = wanted * 10 + static_cast<unsigned>(digit - '0');
  return wanted <= kMostThreads ? wanted : 0;
}

unsigned decode_threads(const char* setting) {
  if (setting != nullptr) {
    if (const unsigned wanted = threads_from_setting(setting); wanted > 0) return wanted;
  }
  const unsigned processors = std::thread::hardware_concurrency();
  return std::clamp(processors, 1u, kMostThreads);
}

DecodePool::DecodePool(unsigned threads) {
  platform::start_threads_without_interrupts([&] {
    for (unsigned i = 1; i < threads; ++i) {
      try {
        helpers_.emplace_back([this] { help(); });
      } catch (const std::system_error&) {
        break;  // fewer helpers: the caller decodes what they would have
      }
    }
  });
}

DecodePool::~DecodePool() {
  if (helpers_.empty()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

bool DecodePool::decode_next_group() {
  Job* job = nullptr;
  std::size_t group = 0;
  {
    std::lock_guard lock(mutex_);
    for (std::size_t k = 0; k < queued_ && job == nullptr; ++k) {
      Job& queued = jobs_[(oldest_ + k) % kMostBlocks];
      if (queued.next_group < queued.groups) {
        job = &queued;
        group = queued.next_group++;
      }
    }
  }
  if (job == nullptr) return false;
  const std::size_t first = group * kKernelStretches;
  decode_stretches(job->stretches.subspan(first, std::min(kKernelStretches, job->stretches.size() - first)));
  {
    std::lock_guard lock(mutex_);
    ++job->groups_done;
  }
  work_done_.notify_all();
  return true;
}

void DecodePool::help() {
  unsigned long long seen = 0;
  // A helper sleeps on the queue until a block comes: looking for one meanwhile
  // would take the processor from the thread that writes the WAV files, and paid
  // nothing measurable on two cores.
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    while (decode_next_group()) {
    }
  }
}

void DecodePool::start(std::span<Stretch> stretches) {
  {
    std::lock_guard lock(mutex_);
    jobs_[(oldest_ + queued_) % kMostBlocks] =
        Job{stretches, 0, (stretches.size() + kKernelStretches - 1) / kKernelStretches, 0};
    ++queued_;
    ++generation_;
  }
  if (!helpers_.empty()) work_ready_.notify_all();
}

void DecodePool::finish() {
  // Oldest first, then later blocks' while the helpers end the oldest block's.
  const Job& oldest = jobs_[oldest_];
  const auto oldest_done = [&] { return oldest.groups_done == oldest.groups; };
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (oldest_done()) break;
    }
    if (!decode_next_group()) break;
  }
  std::unique_lock lock(mutex_);
  work_done_.wait(lock, oldest_done);
  oldest_ = (oldest_ + 1) % kMostBlocks;
  --queued_;
}

}  // namespace tavrik
