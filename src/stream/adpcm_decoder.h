#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "stream/stream_layout.h"

namespace tavrik {

// Channel slots: 0 writes 28 samples at 0..27; 1 (left) at the even and 2 (right)
// at the odd positions of a 56-sample stereo buffer.
constexpr int kMonoSlot = 0;
constexpr int kLeftSlot = 1;
constexpr int kRightSlot = 2;
constexpr int kChannelSlots = 3;
constexpr std::size_t kStereoSamplesPerPair = 2 * kSamplesPerFrame;  // 56

// The last two values a slot's prediction computed.
struct SlotHistory {
  double last = 0.0;
  double prev = 0.0;
};

// The prediction history of every slot. It starts at zero and the decoder never
// resets it: whoever owns it decides how far it carries (the walk keeps one for the
// whole run, so each track goes on from where the one before ended).
struct DecoderHistory {
  std::array<SlotHistory, kChannelSlots> slots{};
};

// Decodes one frame into 28 samples of a channel slot, continuing that slot's
// history. A frame whose flag byte is 7 writes nothing and leaves the history as it
// was; so does an unknown slot or a buffer too small for the slot.
void decode_frame(FrameView frame, std::span<std::int16_t> samples, int channel, DecoderHistory& history);

constexpr std::size_t kPcmBytesPerPair = 2 * kStereoSamplesPerPair;  // 112

// Decodes a frame pair exactly as decode_frame(left, slot 1) then decode_frame(right,
// slot 2) would into a zeroed 56-sample buffer, and stores the result as 28 stereo
// sample frames of 16-bit little-endian PCM. The two channels' prediction chains run
// in one loop, each in its own exact order of operations.
void decode_frame_pair(FrameView left, FrameView right, std::span<std::uint8_t, kPcmBytesPerPair> pcm,
                       DecoderHistory& history);

}  // namespace tavrik
