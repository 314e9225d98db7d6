// The decoder on any frames through every channel slot, the history carried; the
// paired decoder checked against two single calls.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "stream/adpcm_decoder.h"
#include "support/decoder_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrik;
  std::array<std::int16_t, kStereoSamplesPerPair> single{};
  DecoderHistory history;
  for (std::size_t at = 0; at + 2 * kAdpcmFrameSize + 1 <= size; at += 2 * kAdpcmFrameSize + 1) {
    AdpcmFrame left;
    AdpcmFrame right;
    std::memcpy(left.data(), data + at + 1, kAdpcmFrameSize);
    std::memcpy(right.data(), data + at + 1 + kAdpcmFrameSize, kAdpcmFrameSize);
    const int slot = data[at] % 4;  // 3 is no slot at all: it must write nothing
    if (slot != kLeftSlot) {
      const auto before = single;
      decode_frame(left, single, slot, history);
      if (slot == 3 && single != before) std::abort();
      continue;
    }
    if (!test::paired_decoding_matches_single_calls(left, right, history)) std::abort();
  }
  return 0;
}
