#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "decoding/stretch_kernel.h"
#include "stream/adpcm_decoder.h"
#include "stream/stream_layout.h"

namespace tavrik {

// A block's first `pairs` frame pairs decoded in stretches: the run of pairs is cut
// into `stretches` parts, all decoded at the same time from guessed histories (the
// first from the one the block is expected to begin with, the others from zero);
// then, in order and channel by channel, the start of each is decoded again from the
// true history until both reach the same state at the end of a frame (or the part
// ends), which makes the whole exact. The order of the work: the stretches first (any
// order, any thread), then the fix-up.
class StretchedBlock {
 public:
  // `states` must hold kFramesPerHalf entries: the history after each pair.
  explicit StretchedBlock(std::span<DecoderHistory> states) : states_(states) {}

  // Lays out the stretches for the pairs of `block` into `pcm` (112 bytes a pair),
  // the first to start from `guess`. Returns them, to be decoded: `stretches` of
  // them, at most kMaxStretches.
  std::span<Stretch> plan(BlockView block, std::size_t pairs, std::size_t stretches, const DecoderHistory& guess,
                          std::uint8_t* pcm);

  // After every stretch is decoded: makes them exact in order from `history`, the
  // true one the block begins with, and leaves the true history at the end there.
  // Returns the frames decoded twice (a pair's two frames count two).
  std::size_t fix_up(DecoderHistory& history);

  // Once fixed up, the true history after each pair.
  std::span<const DecoderHistory> states() const { return states_; }

  static constexpr std::size_t kMaxStretches = 64;

 private:
  DecoderHistory start_guess(std::size_t stretch) const;

  std::span<DecoderHistory> states_;
  std::array<Stretch, kMaxStretches> stretches_{};
  std::size_t count_ = 0;
  DecoderHistory first_guess_;
};

}  // namespace tavrik
