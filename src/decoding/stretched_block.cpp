#include "decoding/stretched_block.h"

#include <algorithm>
#include <cstring>

namespace tavrik {
namespace {

constexpr std::size_t kRightOffset = 2;  // the right sample's place in a stereo sample frame

bool same_state(const SlotHistory& a, const SlotHistory& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

std::span<Stretch> StretchedBlock::plan(BlockView block, std::size_t pairs, std::size_t stretches,
                                        const DecoderHistory& guess, std::uint8_t* pcm) {
  first_guess_ = guess;
  count_ = std::clamp<std::size_t>(stretches, 1, kMaxStretches);
  const std::size_t length = (pairs + count_ - 1) / count_;
  for (std::size_t s = 0; s < count_; ++s) {
    const std::size_t first = std::min(pairs, s * length);
    Stretch& stretch = stretches_[s];
    stretch.left = frame_at(left_half(block), first);
    stretch.right = frame_at(right_half(block), first);
    stretch.pcm = pcm + first * kPcmBytesPerPair;
    stretch.count = std::min(pairs, first + length) - first;
    stretch.history = start_guess(s);
    stretch.states = states_.data() + first;
  }
  return std::span<Stretch>(stretches_.data(), count_);
}

DecoderHistory StretchedBlock::start_guess(std::size_t stretch) const {
  return stretch == 0 ? first_guess_ : DecoderHistory{};
}

std::size_t StretchedBlock::fix_up(DecoderHistory& history) {
  std::size_t twice = 0;
  DecoderHistory exact = history;
  for (std::size_t s = 0; s < count_; ++s) {
    const Stretch& stretch = stretches_[s];
    if (stretch.count == 0) continue;
    // From the true history, until each channel's state is the guess's: both
    // channels in one loop while both are decoded again, then the one left alone.
    // A channel whose true history is its guess decodes as the guess did.
    DecoderHistory state = exact;
    const DecoderHistory guess = start_guess(s);
    bool left_met = same_state(state.left, guess.left);
    bool right_met = same_state(state.right, guess.right);
    for (std::size_t i = 0; i < stretch.count && !(left_met && right_met); ++i) {
      const std::uint8_t* left = stretch.left + i * kAdpcmFrameSize;
      const std::uint8_t* right = stretch.right + i * kAdpcmFrameSize;
      std::uint8_t* pcm = stretch.pcm + i * kPcmBytesPerPair;
      if (!left_met && !right_met) {
        decode_frame_pair(FrameView(left, kAdpcmFrameSize), FrameView(right, kAdpcmFrameSize),
                          std::span<std::uint8_t, kPcmBytesPerPair>(pcm, kPcmBytesPerPair), state);
        twice += 2;
      } else if (!left_met) {
        decode_channel_frame(left, pcm, state.left);
        ++twice;
      } else {
        decode_channel_frame(right, pcm + kRightOffset, state.right);
        ++twice;
      }
      // The states decoded again replace the guessed ones, so that all are true.
      DecoderHistory& guessed = stretch.states[i];
      if (!left_met) {
        left_met = same_state(state.left, guessed.left);
        guessed.left = state.left;
      }
      if (!right_met) {
        right_met = same_state(state.right, guessed.right);
        guessed.right = state.right;
      }
    }
    // Once the states meet, the guessed decoding is the true one to the end.
    exact.left = left_met ? stretch.history.left : state.left;
    exact.right = right_met ? stretch.history.right : state.right;
  }
  history = exact;
  return twice;
}

}  // namespace tavrik
