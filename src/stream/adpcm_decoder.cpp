#include "stream/adpcm_decoder.h"

#include <array>

#include "stream/adpcm_arithmetic.h"
#include "util/little_endian.h"

namespace tavrik {
namespace {

// Decodes into positions 0, stride, 2 * stride, ... of out.
void decode_into(FrameView frame, std::int16_t* out, std::size_t stride, SlotHistory& history) {
  const unsigned shift = shift_of(frame.data());
  const int row = filter_row(filter_of(frame.data()));
  const double c_last = kFilterCoefficients[row][0];
  const double c_prev = kFilterCoefficients[row][1];
  double last = history.last;
  double prev = history.prev;
  for (std::size_t j = 0; j < kSamplesPerFrame / 2; ++j) {
    const unsigned byte = frame[kFirstNibbleByte + j];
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

void decode_frame(FrameView frame, std::span<std::int16_t> samples, std::size_t stride, SlotHistory& history) {
  if (stride == 0 || samples.size() < (kSamplesPerFrame - 1) * stride + 1 || is_skipped_frame(frame.data())) return;
  decode_into(frame, samples.data(), stride, history);
}

void decode_frame_pair(FrameView left, FrameView right, std::span<std::uint8_t, kPcmBytesPerPair> pcm,
                       DecoderHistory& history) {
  if (is_skipped_frame(left.data()) || is_skipped_frame(right.data())) {
    // A frame that is not decoded leaves its channel's samples at zero.
    std::array<std::int16_t, kStereoSamplesPerPair> samples{};
    decode_frame(left, samples, kStereoStride, history.left);
    decode_frame(right, std::span<std::int16_t>(samples).subspan(1), kStereoStride, history.right);
    for (std::size_t k = 0; k < samples.size(); ++k) write_s16le(pcm.data() + 2 * k, samples[k]);
    return;
  }
  // Each frame's sixteen possible scaled nibbles, once per frame rather than per sample.
  std::array<double, 16> left_x;
  std::array<double, 16> right_x;
  for (unsigned nibble = 0; nibble < 16; ++nibble) {
    left_x[nibble] = static_cast<double>(scale_nibble(nibble, shift_of(left.data())));
    right_x[nibble] = static_cast<double>(scale_nibble(nibble, shift_of(right.data())));
  }
  const int left_row = filter_row(filter_of(left.data()));
  const int right_row = filter_row(filter_of(right.data()));
  const double left_c_last = kFilterCoefficients[left_row][0];
  const double left_c_prev = kFilterCoefficients[left_row][1];
  const double right_c_last = kFilterCoefficients[right_row][0];
  const double right_c_prev = kFilterCoefficients[right_row][1];
  SlotHistory& left_history = history.left;
  SlotHistory& right_history = history.right;
  double left_last = left_history.last;
  double left_prev = left_history.prev;
  double right_last = right_history.last;
  double right_prev = right_history.prev;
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
    write_s16le(out, sample_from(left_y));
    write_s16le(out + 2, sample_from(right_y));
    out += 4;
  };
  for (std::size_t j = 0; j < kSamplesPerFrame / 2; ++j) {
    const unsigned left_byte = left[kFirstNibbleByte + j];
    const unsigned right_byte = right[kFirstNibbleByte + j];
    step(left_byte & 0x0Fu, right_byte & 0x0Fu);
    step(left_byte >> 4, right_byte >> 4);
  }
  left_history = {left_last, left_prev};
  right_history = {right_last, right_prev};
}

}  // namespace tavrik
