#include "stream/adpcm_decoder.h"

#include <array>

#include "stream/adpcm_arithmetic.h"

namespace tavrik {
namespace {

constexpr std::uint8_t kSkippedFrameFlags = 7;
constexpr std::size_t kDataOffset = 2;

// Zero at start and never reset: each slot continues from frame to frame, block to
// block and track to track.
SlotHistory g_history[kChannelSlots];

void store_le16(std::uint8_t* at, std::int16_t sample) {
  const auto value = static_cast<std::uint16_t>(sample);
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

bool is_skipped(FrameView frame) { return frame[kFlagsByte] == kSkippedFrameFlags; }

// Decodes into positions first, first + stride, ... of out.
void decode_into(FrameView frame, std::int16_t* out, std::size_t stride, SlotHistory& history) {
  const unsigned filter = frame[0] >> 4;
  const unsigned shift = frame[0] & 0x0F;
  const double c_last = FilterCoefficients[filter_row(filter)][0];
  const double c_prev = FilterCoefficients[filter_row(filter)][1];
  double last = history.last;
  double prev = history.prev;
  for (std::size_t j = 0; j < kSamplesPerFrame / 2; ++j) {
    const unsigned byte = frame[kDataOffset + j];
    const unsigned nibbles[2] = {byte & 0x0Fu, byte >> 4};
    for (unsigned nibble : nibbles) {
      const double y = predict(scale_nibble(nibble, shift), c_last, c_prev, last, prev);
      prev = last;
      last = y;
      *out = sample_from(y);
      out += stride;
    }
  }
  history.last = last;
  history.prev = prev;
}

}  // namespace

// Beyond 64 bits the low 16 bits come from an exact remainder, so the conversion is
// never undefined; kept out of line, off the decoding loop.
std::int16_t sample_from_huge(double shifted) {
  if (std::isnan(shifted)) return 0;
  const double low = std::fmod(std::trunc(shifted), 65536.0);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int32_t>(low)));
}

void decode_frame(FrameView frame, std::span<std::int16_t> samples, int channel) {
  if (channel < 0 || channel >= kChannelSlots) return;
  const std::size_t needed = channel == kMonoSlot ? kSamplesPerFrame : kStereoSamplesPerPair;
  if (samples.size() < needed || is_skipped(frame)) return;
  const std::size_t first = channel == kRightSlot ? 1 : 0;
  const std::size_t stride = channel == kMonoSlot ? 1 : 2;
  decode_into(frame, samples.data() + first, stride, g_history[channel]);
}

void decode_frame_pair(FrameView left, FrameView right, std::span<std::uint8_t, kPcmBytesPerPair> pcm) {
  if (is_skipped(left) || is_skipped(right)) {
    // A frame that is not decoded leaves its channel's samples at zero.
    std::array<std::int16_t, kStereoSamplesPerPair> samples{};
    decode_frame(left, samples, kLeftSlot);
    decode_frame(right, samples, kRightSlot);
    for (std::size_t k = 0; k < samples.size(); ++k) store_le16(pcm.data() + 2 * k, samples[k]);
    return;
  }
  // Each frame's sixteen possible scaled nibbles, once per frame rather than per sample.
  std::array<double, 16> left_x;
  std::array<double, 16> right_x;
  for (unsigned nibble = 0; nibble < 16; ++nibble) {
    left_x[nibble] = static_cast<double>(scale_nibble(nibble, left[0] & 0x0Fu));
    right_x[nibble] = static_cast<double>(scale_nibble(nibble, right[0] & 0x0Fu));
  }
  const double left_c_last = FilterCoefficients[filter_row(left[0] >> 4)][0];
  const double left_c_prev = FilterCoefficients[filter_row(left[0] >> 4)][1];
  const double right_c_last = FilterCoefficients[filter_row(right[0] >> 4)][0];
  const double right_c_prev = FilterCoefficients[filter_row(right[0] >> 4)][1];
  double left_last = g_history[kLeftSlot].last;
  double left_prev = g_history[kLeftSlot].prev;
  double right_last = g_history[kRightSlot].last;
  double right_prev = g_history[kRightSlot].prev;
  std::uint8_t* out = pcm.data();
  // The two slots' histories are independent, so their chains overlap in the
  // processor; within a chain the grouping is exactly the decoder's.
  auto step = [&](unsigned left_nibble, unsigned right_nibble) {
    const double left_y = predict(left_x[left_nibble], left_c_last, left_c_prev, left_last, left_prev);
    const double right_y = predict(right_x[right_nibble], right_c_last, right_c_prev, right_last, right_prev);
    left_prev = left_last;
    left_last = left_y;
    right_prev = right_last;
    right_last = right_y;
    store_le16(out, sample_from(left_y));
    store_le16(out + 2, sample_from(right_y));
    out += 4;
  };
  for (std::size_t j = 0; j < kSamplesPerFrame / 2; ++j) {
    const unsigned left_byte = left[kDataOffset + j];
    const unsigned right_byte = right[kDataOffset + j];
    step(left_byte & 0x0Fu, right_byte & 0x0Fu);
    step(left_byte >> 4, right_byte >> 4);
  }
  g_history[kLeftSlot] = {left_last, left_prev};
  g_history[kRightSlot] = {right_last, right_prev};
}

SlotHistory decoder_history(int channel) {
  return channel >= 0 && channel < kChannelSlots ? g_history[channel] : SlotHistory{};
}

void set_decoder_history(int channel, SlotHistory history) {
  if (channel >= 0 && channel < kChannelSlots) g_history[channel] = history;
}

}  // namespace tavrik
