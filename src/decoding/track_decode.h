#pragma once

#include <algorithm>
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

// Decodes two versions of a track side by side, each from its own history (left
// at its end): next(one, other) fills the next block of each and returns false
// after the last. Whether -d decodes them alike: the same pairs in every block and
// the same PCM for each; `pairs` gets the count of `one`'s pairs.
template <typename Next>
bool decode_in_step(std::span<std::uint8_t, kStreamBlockSize> one, std::span<std::uint8_t, kStreamBlockSize> other,
                    Next&& next, DecoderHistory& one_history, DecoderHistory& other_history, std::uint64_t& pairs) {
  BlockGate one_gate;
  BlockGate other_gate;
  std::array<std::uint8_t, kPcmBytesPerPair> one_pcm;
  std::array<std::uint8_t, kPcmBytesPerPair> other_pcm;
  bool alike = true;
  pairs = 0;
  while (next(one, other)) {
    const std::size_t one_count = pairs_to_decode(one_gate, one);
    const std::size_t other_count = pairs_to_decode(other_gate, other);
    alike = alike && one_count == other_count;
    for (std::size_t i = 0; i < std::max(one_count, other_count); ++i) {
      if (i < one_count) {
        decode_frame_pair(FrameView(frame_at(left_half(one), i), kAdpcmFrameSize),
                          FrameView(frame_at(right_half(one), i), kAdpcmFrameSize), one_pcm, one_history);
      }
      if (i < other_count) {
        decode_frame_pair(FrameView(frame_at(left_half(other), i), kAdpcmFrameSize),
                          FrameView(frame_at(right_half(other), i), kAdpcmFrameSize), other_pcm, other_history);
      }
      alike = alike && one_pcm == other_pcm;
    }
    pairs += one_count;
  }
  return alike;
}

}  // namespace tavrik
