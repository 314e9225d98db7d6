// The decoder on any frames at every stride, the history carried; the paired
// decoder checked against two single calls.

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
  SlotHistory mono;
  for (std::size_t at = 0; at + 2 * kAdpcmFrameSize + 1 <= size; at += 2 * kAdpcmFrameSize + 1) {
    AdpcmFrame left;
    AdpcmFrame right;
    std::memcpy(left.data(), data + at + 1, kAdpcmFrameSize);
    std::memcpy(right.data(), data + at + 1 + kAdpcmFrameSize, kAdpcmFrameSize);
    // 0: mono, 1: the left channel, 2: a stride too wide for the buffer, which must
    // write nothing; 3: the pair.
    const int way = data[at] % 4;
    if (way != 3) {
      const auto before = single;
      const std::size_t stride = way == 0 ? 1 : way == 1 ? kStereoStride : kStereoSamplesPerPair;
      decode_frame(left, single, stride, way == 0 ? mono : history.left);
      if (way == 2 && single != before) std::abort();
      continue;
    }
    if (!test::paired_decoding_matches_single_calls(left, right, history)) std::abort();
  }
  return 0;
}
