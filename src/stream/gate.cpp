#include "stream/gate.h"

namespace tavrik {

namespace {

bool is_pattern(const std::uint8_t* frame) {
  return frames_equal(frame, kSilentFrameA) || frames_equal(frame, kSilentFrameB) ||
         frames_equal(frame, kTerminatorFrame);
}

}  // namespace

FrameVerdict BlockGate::check(std::int32_t index, HalfView left_half, HalfView right_half) {
  // No block has a frame outside 0 to 12,799: such an index has no content.
  if (index < 0 || static_cast<std::size_t>(index) >= kFramesPerHalf) return FrameVerdict::Stop;
  const std::uint8_t* left = frame_at(left_half, static_cast<std::size_t>(index));
  const std::uint8_t* right = frame_at(right_half, static_cast<std::size_t>(index));

  // A zero left frame ends the block even inside a range the last scan trusted.
  if (frames_equal(left, kZeroFrame)) return FrameVerdict::Stop;
  if (index < trusted_until_) return FrameVerdict::Continue;
  if (!frames_equal(left, right)) return FrameVerdict::Continue;
  if (is_pattern(left)) return FrameVerdict::Continue;

  // An equal pair that is no pattern ends the block only if every later pair is
  // equal too (and not a terminator). The first break found is remembered, so the
  // pairs this scan covered are not compared again.
  trusted_until_ = 0;
  for (std::size_t j = static_cast<std::size_t>(index) + 1; j < kFramesPerHalf; ++j) {
    const std::uint8_t* left_j = frame_at(left_half, j);
    if (!frames_equal(left_j, frame_at(right_half, j)) || frames_equal(left_j, kTerminatorFrame)) {
      trusted_until_ = static_cast<std::int32_t>(j);
      break;
    }
  }
  return trusted_until_ == 0 ? FrameVerdict::Stop : FrameVerdict::Continue;
}

}  // namespace tavrik
