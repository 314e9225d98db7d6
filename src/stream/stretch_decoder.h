#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "stream/adpcm_decoder.h"
#include "stream/stream_layout.h"

namespace tavrik {

// One channel's run of frames, decoded as one chain: frame i at frames + 16 i, its
// sample k stored as 16-bit little-endian PCM at pcm + 112 i + 4 k (the channel's
// place in stereo pairs). A frame whose flag byte is 7 gives zeros and leaves the
// history as it was, as in decode_frame_pair.
struct Chain {
  const std::uint8_t* frames = nullptr;
  std::uint8_t* pcm = nullptr;
  std::size_t count = 0;
  SlotHistory history;            // the start; the end once decoded
  SlotHistory* states = nullptr;  // when set: the history after each frame
};

// How many chains the kernel runs side by side on one core.
constexpr std::size_t kKernelLanes = 8;

// Decodes each chain exactly as the one-chain decoder would, up to kKernelLanes of
// them at a time interleaved: every sample is the same separate multiply and add,
// in the same grouping, whatever the chains next to it.
void decode_chains(std::span<Chain> chains);

// Decodes one frame of a channel into the stereo PCM layout above, continuing the
// history; the one-chain reference that the fix-up and the tests use.
void decode_channel_frame(const std::uint8_t* frame, std::uint8_t* pcm, SlotHistory& history);

// A block's first `pairs` frame pairs decoded in stretches: each channel's run is cut
// into `stretches` parts; every part but the first is decoded from a zero history at
// the same time as the others, then, in order, the start of each is decoded again
// from the true history until both reach the same state at the end of a frame (or
// the part ends), which makes the whole exact. The layout of the work: the chains
// first (any order, any thread), then the fix-up.
class StretchedBlock {
 public:
  // `states` must hold 2 * kFramesPerHalf entries: the history after each frame of
  // the stretches decoded from a guess.
  StretchedBlock(std::span<SlotHistory> states) : states_(states) {}

  // Lays out the chains for the pairs of `block` into `pcm` (112 bytes a pair).
  // Returns the chains to decode: 2 * stretches of them, at most 2 * kMaxStretches.
  std::span<Chain> plan(BlockView block, std::size_t pairs, std::size_t stretches, const DecoderHistory& history,
                        std::uint8_t* pcm);

  // After every chain is decoded: makes the stretches exact in order and leaves the
  // true history at the end in `history`. Returns the frames decoded twice.
  std::size_t fix_up(DecoderHistory& history);

  static constexpr std::size_t kMaxStretches = 32;

 private:
  std::span<SlotHistory> states_;
  std::array<Chain, 2 * kMaxStretches> chains_{};
  std::size_t stretches_ = 0;
};

}  // namespace tavrik
