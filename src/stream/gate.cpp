#include "stream/gate.h"

namespace tavrik {

FrameVerdict check_frame_pair(std::int32_t index, std::int32_t& trusted_until, HalfView left_half, HalfView right_half) {
  // No block has a frame outside 0 to 12,799: such an index has no content.
  if (index < 0 || static_cast<std::size_t>(index) >= kFramesPerHalf) return Stop;
  const std::uint8_t* left = frame_at(left_half, static_cast<std::size_t>(index));
  const std::uint8_t* right = frame_at(right_half, static_cast<std::size_t>(index));

  // A zero left frame ends the block even inside a range the last scan trusted.
  if (frames_equal(left, ZeroFrame)) return Stop;
  if (index < trusted_until) return Continue;
  if (!frames_equal(left, right)) return Continue;
  if (frames_equal(left, SilentFrameA) || frames_equal(left, SilentFrameB) || frames_equal(left, TerminatorFrame)) {
    return Continue;
  }

  // An equal pair that is no pattern ends the block only if every later pair is
  // equal too (and not a terminator). The first break found is remembered, so the
  // pairs this scan covered are not compared again.
  trusted_until = 0;
  for (std::size_t j = static_cast<std::size_t>(index) + 1; j < kFramesPerHalf; ++j) {
    const std::uint8_t* left_j = frame_at(left_half, j);
    if (!frames_equal(left_j, frame_at(right_half, j)) || frames_equal(left_j, TerminatorFrame)) {
      trusted_until = static_cast<std::int32_t>(j);
      break;
    }
  }
  return trusted_until == 0 ? Stop : Continue;
}

}  // namespace tavrik
