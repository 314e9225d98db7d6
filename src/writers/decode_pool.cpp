#include "writers/decode_pool.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace tavrik {
namespace {

// More threads than this cannot help: a block has at most this many groups.
constexpr unsigned kMostThreads = StretchedBlock::kMaxStretches / kKernelStretches;

// How long a helper looks for the next block before it sleeps: about a tenth of a
// millisecond. Longer, and the looking takes the processors from the thread that
// writes the WAV files.
constexpr int kSpinsBeforeSleep = 100;

}  // namespace

unsigned decode_threads(const char* setting) {
  if (setting != nullptr && *setting != '\0') {
    char* end = nullptr;
    const unsigned long wanted = std::strtoul(setting, &end, 10);
    if (*end == '\0' && wanted >= 1) return static_cast<unsigned>(std::min<unsigned long>(wanted, kMostThreads));
  }
  const unsigned processors = std::thread::hardware_concurrency();
  return std::clamp(processors, 1u, kMostThreads);
}

DecodePool::DecodePool(unsigned threads) {
  for (unsigned i = 1; i < threads; ++i) {
    try {
      helpers_.emplace_back([this] { help(); });
    } catch (const std::system_error&) {
      break;  // fewer helpers: the caller decodes what they would have
    }
  }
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

void DecodePool::take_groups() {
  for (;;) {
    std::size_t group;
    {
      std::lock_guard lock(mutex_);
      if (next_group_ >= groups_) return;
      group = next_group_++;
    }
    const std::size_t first = group * kKernelStretches;
    decode_stretches(stretches_.subspan(first, std::min(kKernelStretches, stretches_.size() - first)));
    {
      std::lock_guard lock(mutex_);
      ++groups_done_;
    }
    work_done_.notify_all();
  }
}

void DecodePool::help() {
  unsigned long long seen = 0;
  for (;;) {
    // The next block comes a fraction of a millisecond after the last: a helper
    // that went to sleep would wake after the caller had taken all the work.
    for (int spin = 0; spin < kSpinsBeforeSleep && generation_ == seen && !stopping_; ++spin) {
      std::this_thread::yield();
    }
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    take_groups();
  }
}

void DecodePool::start(std::span<Stretch> stretches) {
  {
    std::lock_guard lock(mutex_);
    stretches_ = stretches;
    next_group_ = 0;
    groups_ = (stretches.size() + kKernelStretches - 1) / kKernelStretches;
    groups_done_ = 0;
    ++generation_;
  }
  if (!helpers_.empty()) work_ready_.notify_all();
}

void DecodePool::finish() {
  take_groups();
  std::unique_lock lock(mutex_);
  work_done_.wait(lock, [&] { return groups_done_ == groups_; });
}

}  // namespace tavrik
