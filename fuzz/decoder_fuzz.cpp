// The decoder on any frames at every stride, the history carried; the paired
// decoder checked against two single calls; and the same pairs decoded in
// stretches (as -d does on several threads) checked against the paired decoder.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decoding/stretched_block.h"
#include "stream/adpcm_decoder.h"
#include "support/decoder_check.h"

namespace {

using namespace tavrik;

// The input's pairs as the first pairs of a block, decoded pair after pair and in
// stretches (as many as the first byte says, the first guessed from the history given
// or from zero, made exact from the history given): the same PCM, the same history
// after each pair and at the end, with the widest vectors and with two lanes, or the
// target aborts.
void check_stretches(const std::uint8_t* data, std::size_t size, const DecoderHistory& start) {
  static std::array<std::uint8_t, kStreamBlockSize> block;
  static std::array<std::uint8_t, kFramesPerHalf * kPcmBytesPerPair> serial;
  static std::array<std::uint8_t, kFramesPerHalf * kPcmBytesPerPair> stretched;
  static std::array<DecoderHistory, kFramesPerHalf> states;
  static std::array<DecoderHistory, kFramesPerHalf> serial_states;
  if (size < 1) return;
  const std::size_t stretches = 1 + data[0] % StretchedBlock::kMaxStretches;
  const std::size_t pairs = std::min<std::size_t>((size - 1) / (2 * kAdpcmFrameSize), kFramesPerHalf);
  for (std::size_t i = 0; i < pairs; ++i) {
    std::memcpy(block.data() + i * kAdpcmFrameSize, data + 1 + 2 * i * kAdpcmFrameSize, kAdpcmFrameSize);
    std::memcpy(block.data() + kChannelHalfSize + i * kAdpcmFrameSize, data + 1 + (2 * i + 1) * kAdpcmFrameSize,
                kAdpcmFrameSize);
  }
  const BlockView view(block);
  DecoderHistory serial_history = start;
  for (std::size_t i = 0; i < pairs; ++i) {
    decode_frame_pair(FrameView(frame_at(left_half(view), i), kAdpcmFrameSize),
                      FrameView(frame_at(right_half(view), i), kAdpcmFrameSize),
                      std::span<std::uint8_t, kPcmBytesPerPair>(serial.data() + i * kPcmBytesPerPair, kPcmBytesPerPair),
                      serial_history);
    serial_states[i] = serial_history;
  }
  for (const KernelWidth width : {KernelWidth::Widest, KernelWidth::TwoLanes}) {
    for (const DecoderHistory& guess : {start, DecoderHistory{}}) {
      StretchedBlock plan(states);
      DecoderHistory stretched_history = start;
      decode_stretches(plan.plan(view, pairs, stretches, guess, stretched.data()), width);
      plan.fix_up(stretched_history);
      if (std::memcmp(serial.data(), stretched.data(), pairs * kPcmBytesPerPair) != 0) std::abort();
      if (std::memcmp(&serial_history, &stretched_history, sizeof serial_history) != 0) std::abort();
      if (std::memcmp(serial_states.data(), states.data(), pairs * sizeof(DecoderHistory)) != 0) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
  // From the history the frames above left, which may be far from any sample.
  check_stretches(data, size, history);
  return 0;
}
