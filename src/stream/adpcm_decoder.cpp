#include "stream/adpcm_decoder.h"

#include "stream/adpcm_arithmetic.h"

namespace tavrik {
namespace {

constexpr std::uint8_t kSkippedFrameFlags = 7;
constexpr std::size_t kDataOffset = 2;

// Zero at start and never reset: each slot continues from frame to frame, block to
// block and track to track.
SlotHistory g_history[kChannelSlots];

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

void decode_frame(FrameView frame, std::span<std::int16_t> samples, int channel) {
  if (channel < 0 || channel >= kChannelSlots) return;
  const std::size_t needed = channel == kMonoSlot ? kSamplesPerFrame : kStereoSamplesPerPair;
  if (samples.size() < needed || is_skipped(frame)) return;
  const std::size_t first = channel == kRightSlot ? 1 : 0;
  const std::size_t stride = channel == kMonoSlot ? 1 : 2;
  decode_into(frame, samples.data() + first, stride, g_history[channel]);
}

void decode_frame_pair(FrameView left, FrameView right, std::span<std::int16_t, kStereoSamplesPerPair> samples) {
  if (is_skipped(left) || is_skipped(right)) {
    decode_frame(left, samples, kLeftSlot);
    decode_frame(right, samples, kRightSlot);
    return;
  }
  // The two slots' histories are independent, so their chains interleave in one
  // loop while each keeps its own exact order of operations.
  const unsigned left_shift = left[0] & 0x0F;
  const unsigned right_shift = right[0] & 0x0F;
  const double left_c_last = FilterCoefficients[filter_row(left[0] >> 4)][0];
  const double left_c_prev = FilterCoefficients[filter_row(left[0] >> 4)][1];
  const double right_c_last = FilterCoefficients[filter_row(right[0] >> 4)][0];
  const double right_c_prev = FilterCoefficients[filter_row(right[0] >> 4)][1];
  double left_last = g_history[kLeftSlot].last;
  double left_prev = g_history[kLeftSlot].prev;
  double right_last = g_history[kRightSlot].last;
  double right_prev = g_history[kRightSlot].prev;
  std::int16_t* out = samples.data();
  for (std::size_t j = 0; j < kSamplesPerFrame / 2; ++j) {
    const unsigned left_byte = left[kDataOffset + j];
    const unsigned right_byte = right[kDataOffset + j];
    for (unsigned half = 0; half < 2; ++half) {
      const unsigned left_nibble = (left_byte >> (4 * half)) & 0x0Fu;
      const unsigned right_nibble = (right_byte >> (4 * half)) & 0x0Fu;
      const double left_y = predict(scale_nibble(left_nibble, left_shift), left_c_last, left_c_prev, left_last, left_prev);
      const double right_y =
          predict(scale_nibble(right_nibble, right_shift), right_c_last, right_c_prev, right_last, right_prev);
      left_prev = left_last;
      left_last = left_y;
      right_prev = right_last;
      right_last = right_y;
      out[0] = sample_from(left_y);
      out[1] = sample_from(right_y);
      out += 2;
    }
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
