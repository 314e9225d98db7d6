#pragma once

#include <array>
#include <cstring>

#include "stream/adpcm_decoder.h"

namespace tavrik::test {

// True when the paired decoder gives, bit for bit, the samples (as little-endian
// bytes) and the histories of decode_frame on the left frame (slot 1) and then the
// right one (slot 2), into a zeroed buffer. Leaves
// the histories as both leave them.
inline bool paired_decoding_matches_single_calls(const AdpcmFrame& left, const AdpcmFrame& right) {
  std::array<std::int16_t, kStereoSamplesPerPair> singles{};
  std::array<std::uint8_t, kPcmBytesPerPair> paired{};
  const SlotHistory left_before = decoder_history(kLeftSlot);
  const SlotHistory right_before = decoder_history(kRightSlot);
  decode_frame(left, singles, kLeftSlot);
  decode_frame(right, singles, kRightSlot);
  const SlotHistory left_after = decoder_history(kLeftSlot);
  const SlotHistory right_after = decoder_history(kRightSlot);
  set_decoder_history(kLeftSlot, left_before);
  set_decoder_history(kRightSlot, right_before);
  decode_frame_pair(left, right, paired);
  const SlotHistory left_now = decoder_history(kLeftSlot);
  const SlotHistory right_now = decoder_history(kRightSlot);
  std::array<std::uint8_t, kPcmBytesPerPair> expected{};
  for (std::size_t k = 0; k < singles.size(); ++k) {
    expected[2 * k] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(singles[k]));
    expected[2 * k + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(singles[k]) >> 8);
  }
  // Histories compared as bytes, so that a NaN or a signed zero could not hide a difference.
  return expected == paired && std::memcmp(&left_after, &left_now, sizeof left_now) == 0 &&
         std::memcmp(&right_after, &right_now, sizeof right_now) == 0;
}

}  // namespace tavrik::test
