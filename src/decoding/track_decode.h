#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "stream/adpcm_decoder.h"
#include "stream/gate.h"

namespace tavrik {

// A left terminator frame ends what is decoded of a block.
inline bool ends_decoded_block(FrameView left) { return frames_equal(left.data(), kTerminatorFrame); }

// How many of a block's pairs -d decodes: those the end-of-track gate lets through,
// up to the first left terminator frame. Bytes alone decide it.
inline std::size_t pairs_to_decode(BlockGate& gate, BlockView block) {
  return gate.pass_block(block, [](FrameView left, FrameView) { return !ends_decoded_block(left); });
}

// Decodes a track's blocks exactly as -d writes them, pair after pair from
// `history`: of each block, the pairs the end-of-track gate lets through up to a
// left terminator. next(block) fills the next whole block and returns false after
// the last; pairs(count) hears each block's count before its PCM; take(pcm) gets
// each pair's 112 bytes as the WAV holds them and returns false to stop.
template <typename Next, typename Pairs, typename Take>
bool decode_track_blocks(std::span<std::uint8_t, kStreamBlockSize> block, Next&& next, DecoderHistory& history,
                         Pairs&& pairs, Take&& take) {
  BlockGate gate;
  std::array<std::uint8_t, kPcmBytesPerPair> pcm;
  while (next(block)) {
    const std::size_t count = pairs_to_decode(gate, block);
    pairs(count);
    const HalfView left = left_half(block);
    const HalfView right = right_half(block);
    for (std::size_t i = 0; i < count; ++i) {
      decode_frame_pair(FrameView(frame_at(left, i), kAdpcmFrameSize), FrameView(frame_at(right, i), kAdpcmFrameSize),
                        pcm, history);
      if (!take(std::span<const std::uint8_t, kPcmBytesPerPair>(pcm))) return false;
    }
  }
  return true;
}

}  // namespace tavrik
