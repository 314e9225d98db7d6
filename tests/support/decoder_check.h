#pragma once

#include <array>
#include <cstring>

#include "stream/adpcm_decoder.h"
#include "util/little_endian.h"

namespace tavrik::test {

// True when the paired decoder gives, bit for bit, the samples (as little-endian
// bytes) and the histories of decode_frame on the left frame (even places) and then
// the right one (odd places), into a zeroed buffer, going on from the history given, which
// it leaves as both leave it.
inline bool paired_decoding_matches_single_calls(const AdpcmFrame& left, const AdpcmFrame& right,
                                                 DecoderHistory& history) {
  std::array<std::int16_t, kStereoSamplesPerPair> singles{};
  std::array<std::uint8_t, kPcmBytesPerPair> paired{};
  DecoderHistory singles_history = history;
  decode_frame(left, singles, kStereoStride, singles_history.left);
  decode_frame(right, std::span<std::int16_t>(singles).subspan(1), kStereoStride, singles_history.right);
  const SlotHistory left_after = singles_history.left;
  const SlotHistory right_after = singles_history.right;
  decode_frame_pair(left, right, paired, history);
  const SlotHistory left_now = history.left;
  const SlotHistory right_now = history.right;
  std::array<std::uint8_t, kPcmBytesPerPair> expected{};
  for (std::size_t k = 0; k < singles.size(); ++k) write_s16le(expected.data() + 2 * k, singles[k]);
  // Histories compared as bytes, so that a NaN or a signed zero could not hide a difference.
  return expected == paired && std::memcmp(&left_after, &left_now, sizeof left_now) == 0 &&
         std::memcmp(&right_after, &right_now, sizeof right_now) == 0;
}

}  // namespace tavrik::test
