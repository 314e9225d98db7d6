#pragma once

#include <cstdint>

#include "stream/stream_layout.h"

namespace tavrik {

enum class FrameVerdict { Continue, Stop };

// Finds where the content of each block of one track ends: at a zero left frame, or
// at an equal pair (left frame = right frame) that is none of the silent or
// terminator patterns and after which every pair is equal too.
class BlockGate {
 public:
  // A gate for a track's first block; tests may start it with a range already trusted.
  explicit BlockGate(std::int32_t trusted_until = 0) : trusted_until_(trusted_until) {}

  // Whether the block's content goes on at pair `index`. Ask for indices 0, 1, 2,
  // ... of a block in turn and stop at the first Stop.
  FrameVerdict check(std::int32_t index, HalfView left, HalfView right);

  // Hands each pair of the block that the gate lets through to keep(left, right),
  // in order, until the gate says Stop or keep returns false. Returns the number of
  // pairs kept.
  template <typename Keep>
  std::size_t pass_block(BlockView block, Keep&& keep) {
    const HalfView left = left_half(block);
    const HalfView right = right_half(block);
    std::size_t kept = 0;
    for (; kept < kFramesPerHalf; ++kept) {
      if (check(static_cast<std::int32_t>(kept), left, right) == FrameVerdict::Stop) break;
      if (!keep(FrameView(frame_at(left, kept), kAdpcmFrameSize), FrameView(frame_at(right, kept), kAdpcmFrameSize))) {
        break;
      }
    }
    return kept;
  }

  std::int32_t trusted_until() const { return trusted_until_; }

 private:
  // Where the last scan for the end of an equal run found its break: the pairs
  // before it are content without another scan. It is kept from one block to the
  // next of the same track, never reset, so a later block's equal pairs below it are
  // kept too: that is how the tool has always cut tracks, and outputs rely on it.
  std::int32_t trusted_until_;
};

}  // namespace tavrik
