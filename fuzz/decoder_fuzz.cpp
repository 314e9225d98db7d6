// The decoder on any frames through every channel slot, the history carried; the
// paired decoder checked against two single calls.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "stream/adpcm_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrik;
  std::array<std::int16_t, kStereoSamplesPerPair> single{};
  std::array<std::int16_t, kStereoSamplesPerPair> paired{};
  for (std::size_t at = 0; at + 2 * kAdpcmFrameSize + 1 <= size; at += 2 * kAdpcmFrameSize + 1) {
    AdpcmFrame left;
    AdpcmFrame right;
    std::memcpy(left.data(), data + at + 1, kAdpcmFrameSize);
    std::memcpy(right.data(), data + at + 1 + kAdpcmFrameSize, kAdpcmFrameSize);
    const int slot = data[at] % 4;  // 3 is no slot at all: it must write nothing
    if (slot != kLeftSlot) {
      decode_frame(left, single, slot);
      continue;
    }
    const SlotHistory left_before = decoder_history(kLeftSlot);
    const SlotHistory right_before = decoder_history(kRightSlot);
    single.fill(0);
    decode_frame(left, single, kLeftSlot);
    decode_frame(right, single, kRightSlot);
    const SlotHistory left_after = decoder_history(kLeftSlot);
    const SlotHistory right_after = decoder_history(kRightSlot);
    set_decoder_history(kLeftSlot, left_before);
    set_decoder_history(kRightSlot, right_before);
    paired.fill(0);
    decode_frame_pair(left, right, paired);
    if (single != paired) std::abort();
    const SlotHistory left_now = decoder_history(kLeftSlot);
    const SlotHistory right_now = decoder_history(kRightSlot);
    if (std::memcmp(&left_after, &left_now, sizeof left_now) != 0) std::abort();
    if (std::memcmp(&right_after, &right_now, sizeof right_now) != 0) std::abort();
  }
  return 0;
}
