// The end-of-track gate on blocks described by the input, driven as the writers
// drive it, and checked against a plain restatement of where a block ends.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "stream/gate.h"

namespace {

using tavrik::AdpcmFrame;
using tavrik::kAdpcmFrameSize;
using tavrik::kChannelHalfSize;
using tavrik::kFramesPerHalf;
using tavrik::kStreamBlockSize;

// Runs of pair kinds, two input bytes a run: random bytes alone would almost never
// give equal pairs, silent runs or terminators.
void describe_block(const std::uint8_t*& at, const std::uint8_t* end, std::vector<std::uint8_t>& block) {
  std::size_t index = 0;
  std::uint8_t kind = 0;
  std::uint8_t variant = 0;
  while (index < kFramesPerHalf) {
    std::size_t run = kFramesPerHalf - index;
    if (at + 2 <= end) {
      kind = at[0];
      variant = at[1];
      run = std::min<std::size_t>(run, 1 + (static_cast<std::size_t>(at[0] >> 3) << (at[1] & 7)));
      at += 2;
    }
    for (std::size_t i = 0; i < run; ++i, ++index) {
      AdpcmFrame left{};
      AdpcmFrame right{};
      AdpcmFrame plain{};
      plain[0] = static_cast<std::uint8_t>(0x20 | (variant & 0x0F));
      plain[2] = static_cast<std::uint8_t>(index);
      plain[3] = static_cast<std::uint8_t>(index >> 8);
      plain[4] = variant;
      // clang-format off
      switch (kind & 7) {
        case 0: left = plain; right = plain; right[5] = 1; break;                   // differing
        case 1: left = plain; right = plain; break;                                 // equal
        case 2: left = tavrik::kSilentFrameA; right = left; break;
        case 3: left = tavrik::kSilentFrameB; right = left; break;
        case 4: left = tavrik::kTerminatorFrame; right = (variant & 1) ? plain : left; break;
        case 5: left = tavrik::kZeroFrame; right = (variant & 1) ? plain : left; break;
        case 6: left = plain; right = tavrik::kZeroFrame; break;
        default: left = plain; right = plain; left[15] = variant; break;          // equal or not
      }
      // clang-format on
      std::memcpy(block.data() + index * kAdpcmFrameSize, left.data(), kAdpcmFrameSize);
      std::memcpy(block.data() + kChannelHalfSize + index * kAdpcmFrameSize, right.data(), kAdpcmFrameSize);
    }
  }
}

bool is_pattern(const std::uint8_t* frame) {
  return tavrik::frames_equal(frame, tavrik::kSilentFrameA) || tavrik::frames_equal(frame, tavrik::kSilentFrameB) ||
         tavrik::frames_equal(frame, tavrik::kTerminatorFrame);
}

// Where a block entered with nothing trusted ends, by the rule as a user states it:
// at the first zero left frame, or at the first equal pair that is no pattern and
// after which every pair is equal with a left frame other than the terminator.
// "Every pair after i" is read off a backward pass, not from the gate's scans.
std::size_t slow_block_end(const std::vector<std::uint8_t>& block) {
  const std::uint8_t* left = block.data();
  const std::uint8_t* right = block.data() + kChannelHalfSize;
  std::vector<bool> quiet_after(kFramesPerHalf, true);  // no differing or terminator pair after i
  for (std::size_t i = kFramesPerHalf - 1; i > 0; --i) {
    const std::uint8_t* l = left + i * kAdpcmFrameSize;
    const bool quiet =
        tavrik::frames_equal(l, right + i * kAdpcmFrameSize) && !tavrik::frames_equal(l, tavrik::kTerminatorFrame);
    quiet_after[i - 1] = quiet_after[i] && quiet;
  }
  for (std::size_t i = 0; i < kFramesPerHalf; ++i) {
    const std::uint8_t* l = left + i * kAdpcmFrameSize;
    if (tavrik::frames_equal(l, tavrik::kZeroFrame)) return i;
    if (tavrik::frames_equal(l, right + i * kAdpcmFrameSize) && !is_pattern(l) && quiet_after[i]) return i;
  }
  return kFramesPerHalf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::int32_t trusted_until = static_cast<std::int32_t>((data[0] | data[1] << 8) % kFramesPerHalf);
  if (data[0] & 0x80) trusted_until = 0;
  const std::uint8_t* at = data + 2;
  const std::uint8_t* end = data + size;
  std::vector<std::uint8_t> block(kStreamBlockSize);
  for (int b = 0; b < 3; ++b) {
    describe_block(at, end, block);
    const bool fresh = trusted_until == 0;
    tavrik::BlockGate gate(trusted_until);
    const std::size_t used = gate.pass_block(tavrik::BlockView(block.data(), kStreamBlockSize),
                                             [](tavrik::FrameView, tavrik::FrameView) { return true; });
    trusted_until = gate.trusted_until();
    if (trusted_until < 0 || trusted_until >= static_cast<std::int32_t>(kFramesPerHalf)) std::abort();
    if (fresh && used != slow_block_end(block)) std::abort();
    if (at >= end) break;
  }
  return 0;
}
