#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "stream/stream_layout.h"

namespace tavrik {

constexpr std::size_t kStereoSamplesPerPair = 2 * kSamplesPerFrame;  // 56
// Stereo samples alternate left and right: each channel takes every second place.
constexpr std::size_t kStereoStride = 2;

// The last two values a channel's prediction computed.
struct SlotHistory {
  double last = 0.0;
  double prev = 0.0;
  friend bool operator==(const SlotHistory&, const SlotHistory&) = default;
};

// The prediction history of both channels. It starts at zero and the decoder never
// resets it: whoever owns it decides how far it carries (the walk keeps one for the
// whole run, so each track goes on from where the one before ended).
struct DecoderHistory {
  SlotHistory left;
  SlotHistory right;
  // Two histories are alike when -d decodes alike from them: the same values.
  friend bool operator==(const DecoderHistory&, const DecoderHistory&) = default;
};

// A frame whose flag byte is 7 is not decoded: its samples are zero and its
// channel's history stays as it was.
constexpr unsigned kSkippedFrameFlags = 7;
inline bool is_skipped_frame(const std::uint8_t* frame) { return flags_of(frame) == kSkippedFrameFlags; }

// Decodes one frame into 28 samples at samples[0], samples[stride], ..., continuing
// the channel's history. A frame whose flag byte is 7 writes nothing and leaves the
// history as it was; so does a buffer too small for 28 samples at that stride.
void decode_frame(FrameView frame, std::span<std::int16_t> samples, std::size_t stride, SlotHistory& history);

constexpr std::size_t kPcmBytesPerPair = 2 * kStereoSamplesPerPair;  // 112

// Decodes a frame pair exactly as decode_frame of the left frame at the even places
// and of the right one at the odd places would into a zeroed 56-sample buffer, and stores the result as 28 stereo
// sample frames of 16-bit little-endian PCM. The two channels' prediction chains run
// in one loop, each in its own exact order of operations.
void decode_frame_pair(FrameView left, FrameView right, std::span<std::uint8_t, kPcmBytesPerPair> pcm,
                       DecoderHistory& history);

}  // namespace tavrik
