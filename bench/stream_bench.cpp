// Micro-benchmarks of the per-frame work: decoding, the end-of-track gate, and the
// WAV writer's decode-and-store loop. Figures are frame pairs per second.

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "decoding/stretched_block.h"
#include "decoding/wav_buffer_ring.h"
#include "sample/sample_game.h"
#include "stream/adpcm_decoder.h"
#include "stream/gate.h"

namespace {

using namespace tavrik;

// One block of the sample music: frames of every filter as an encoder chose them.
const std::vector<std::uint8_t>& music_block() {
  static const std::vector<std::uint8_t> block = [] {
    const sample::SampleGame game = sample::build_sample_game(sample::GameSize::Small);
    return std::vector<std::uint8_t>(game.data.begin() + 2 * kStreamBlockSize,
                                     game.data.begin() + 3 * kStreamBlockSize);
  }();
  return block;
}

FrameView left_frame(const std::vector<std::uint8_t>& block, std::size_t i) {
  return FrameView(block.data() + i * kAdpcmFrameSize, kAdpcmFrameSize);
}
FrameView right_frame(const std::vector<std::uint8_t>& block, std::size_t i) {
  return FrameView(block.data() + kChannelHalfSize + i * kAdpcmFrameSize, kAdpcmFrameSize);
}

void BM_DecodeFrameTwice(benchmark::State& state) {
  const auto& block = music_block();
  std::array<std::int16_t, kStereoSamplesPerPair> samples{};
  DecoderHistory history;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kFramesPerHalf; ++i) {
      decode_frame(left_frame(block, i), samples, kStereoStride, history.left);
      decode_frame(right_frame(block, i), std::span<std::int16_t>(samples).subspan(1), kStereoStride, history.right);
      benchmark::DoNotOptimize(samples);
    }
  }
  state.SetItemsProcessed(state.iterations() * kFramesPerHalf);
}
BENCHMARK(BM_DecodeFrameTwice);

void BM_DecodeFramePair(benchmark::State& state) {
  const auto& block = music_block();
  std::array<std::uint8_t, kPcmBytesPerPair> samples{};
  DecoderHistory history;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kFramesPerHalf; ++i) {
      decode_frame_pair(left_frame(block, i), right_frame(block, i), samples, history);
      benchmark::DoNotOptimize(samples);
    }
  }
  state.SetItemsProcessed(state.iterations() * kFramesPerHalf);
}
BENCHMARK(BM_DecodeFramePair);

// The WAV writer's loop without its file: decode each pair into the buffer.
void BM_WavSampleLoop(benchmark::State& state) {
  const auto& block = music_block();
  std::vector<std::uint8_t> buffer(kWavBufferSize);
  std::size_t fill = 0;
  DecoderHistory history;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kFramesPerHalf; ++i) {
      if (fill + kPcmBytesPerPair > kWavBufferSize) fill = 0;  // where the writer writes the buffer out
      decode_frame_pair(left_frame(block, i), right_frame(block, i),
                        std::span<std::uint8_t, kPcmBytesPerPair>(buffer.data() + fill, kPcmBytesPerPair), history);
      fill += kPcmBytesPerPair;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * kFramesPerHalf);
}
BENCHMARK(BM_WavSampleLoop);

// The stretch decoder on one thread: the block's two channels cut into stretches,
// every chain decoded side by side, then the fix-up; items are frame pairs.
void BM_StretchKernel(benchmark::State& state) {
  const auto& block = music_block();
  std::vector<std::uint8_t> pcm(kFramesPerHalf * kPcmBytesPerPair);
  std::vector<DecoderHistory> states(kFramesPerHalf);
  StretchedBlock stretched(states);
  DecoderHistory history;
  for (auto _ : state) {
    decode_stretches(stretched.plan(BlockView(block.data(), kStreamBlockSize), kFramesPerHalf,
                                    static_cast<std::size_t>(state.range(0)), history, pcm.data()));
    stretched.fix_up(history);
    benchmark::DoNotOptimize(pcm.data());
  }
  state.SetItemsProcessed(state.iterations() * kFramesPerHalf);
}
BENCHMARK(BM_StretchKernel)->Arg(1)->Arg(4)->Arg(8)->Arg(16);

// The gate driven as the writers drive it, over a block of the given layout.
void drive_gate(benchmark::State& state, const std::vector<std::uint8_t>& block) {
  for (auto _ : state) {
    BlockGate gate;
    const std::size_t kept =
        gate.pass_block(BlockView(block.data(), kStreamBlockSize), [](FrameView, FrameView) { return true; });
    benchmark::DoNotOptimize(kept);
  }
  state.SetItemsProcessed(state.iterations() * kFramesPerHalf);
}

std::vector<std::uint8_t> with_pairs(std::size_t from, const AdpcmFrame& frame) {
  std::vector<std::uint8_t> block = music_block();
  for (std::size_t i = from; i < kFramesPerHalf; ++i) {
    std::copy(frame.begin(), frame.end(), block.begin() + static_cast<std::ptrdiff_t>(i * kAdpcmFrameSize));
    std::copy(frame.begin(), frame.end(),
              block.begin() + static_cast<std::ptrdiff_t>(kChannelHalfSize + i * kAdpcmFrameSize));
  }
  return block;
}

void BM_GateAllPairsDiffer(benchmark::State& state) { drive_gate(state, music_block()); }
BENCHMARK(BM_GateAllPairsDiffer);

void BM_GateEqualTail(benchmark::State& state) {
  static const auto block = with_pairs(6'400, {0x0C, 0x00, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11});
  drive_gate(state, block);
}
BENCHMARK(BM_GateEqualTail);

void BM_GateSilentRun(benchmark::State& state) {
  static const auto block = with_pairs(1'000, kSilentFrameA);
  drive_gate(state, block);
}
BENCHMARK(BM_GateSilentRun);

}  // namespace
