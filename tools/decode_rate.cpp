// Times the decoder on every block of a data file, as -d keeps them (the gate and
// the terminator decide the pairs): the one chain pair, the stretch kernel on one
// thread, and the stretch kernel on the decoding threads; prints samples a second
// and the share of frames decoded twice: the medians of five rounds, the ways
// alternating. Used by scripts/bench.
//   tavrik-decoderate <TUNE_BK.DS> [threads]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "decoding/decode_pool.h"
#include "decoding/stretched_block.h"
#include "decoding/track_decode.h"
#include "stream/adpcm_decoder.h"
#include "stream/gate.h"
#include "writers/writers.h"

using namespace tavrik;

namespace {

struct KeptBlock {
  const std::uint8_t* bytes;
  std::size_t pairs;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(const char* what, std::size_t samples, double seconds, std::size_t twice, std::size_t frames) {
  std::printf("%-34s %8.0f M samples/s  %6.3f s", what, static_cast<double>(samples) / seconds / 1e6, seconds);
  if (frames > 0) std::printf("  %5.2f %% of frames decoded twice", 100.0 * static_cast<double>(twice) / frames);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("usage: tavrik-decoderate <TUNE_BK.DS> [threads]\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const unsigned threads = decode_threads(argc > 2 ? argv[2] : std::getenv("TAVRIK_THREADS"));

  std::vector<KeptBlock> blocks;
  std::size_t pairs = 0;
  BlockGate gate;
  for (std::size_t at = 0; at + kStreamBlockSize <= data.size(); at += kStreamBlockSize) {
    const BlockView block(data.data() + at, kStreamBlockSize);
    const std::size_t kept = pairs_to_decode(gate, block);
    blocks.push_back({data.data() + at, kept});
    pairs += kept;
  }
  const std::size_t samples = pairs * kStereoSamplesPerPair;
  std::size_t checksum = 0;

  // The one chain pair; its seconds.
  std::vector<std::uint8_t> pcm(kFramesPerHalf * kPcmBytesPerPair);
  const auto chain_pair = [&] {
    DecoderHistory history;
    const auto start = std::chrono::steady_clock::now();
    for (const KeptBlock& kept : blocks) {
      const BlockView block(kept.bytes, kStreamBlockSize);
      for (std::size_t i = 0; i < kept.pairs; ++i) {
        decode_frame_pair(
            FrameView(frame_at(left_half(block), i), kAdpcmFrameSize),
            FrameView(frame_at(right_half(block), i), kAdpcmFrameSize),
            std::span<std::uint8_t, kPcmBytesPerPair>(pcm.data() + i * kPcmBytesPerPair, kPcmBytesPerPair), history);
      }
      checksum += pcm[0];
    }
    return seconds_since(start);
  };

  // The stretch kernel on `pool`, as -d decodes: on more than one thread, several
  // blocks queued side by side, the later ones' first stretches from a zero guess,
  // each made exact in order. Its seconds; the frames decoded twice go to `twice`.
  const std::size_t most_on_way = DecodePool::kMostBlocks;
  std::vector<std::vector<DecoderHistory>> states(most_on_way, std::vector<DecoderHistory>(kFramesPerHalf));
  std::vector<std::vector<std::uint8_t>> out(most_on_way, std::vector<std::uint8_t>(kFramesPerHalf * kPcmBytesPerPair));
  std::vector<StretchedBlock> plans;
  for (auto& block_states : states) plans.emplace_back(block_states);
  const auto stretched = [&](DecodePool& pool, std::size_t& twice) {
    const std::size_t on_way = pool.threads() == 1 ? 1 : most_on_way;
    DecoderHistory history;
    twice = 0;
    std::size_t begun = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t done = 0; done < blocks.size(); ++done) {
      for (; begun < blocks.size() && begun - done < on_way; ++begun) {
        const std::size_t slot = begun % on_way;
        const DecoderHistory guess = begun == done ? history : DecoderHistory{};
        pool.start(plans[slot].plan(BlockView(blocks[begun].bytes, kStreamBlockSize), blocks[begun].pairs,
                                    pool.stretches_a_block(), guess, out[slot].data()));
      }
      pool.finish();
      twice += plans[done % on_way].fix_up(history);
      checksum += out[done % on_way][0];
    }
    return seconds_since(start);
  };

  // Each way timed kRounds times, the ways alternating; the medians.
  constexpr int kRounds = 5;
  DecodePool one(1);
  DecodePool all(threads);
  std::vector<double> seconds[3];
  std::size_t twice[3] = {};
  for (int round = 0; round < kRounds; ++round) {
    seconds[0].push_back(chain_pair());
    seconds[1].push_back(stretched(one, twice[1]));
    if (threads > 1) seconds[2].push_back(stretched(all, twice[2]));
  }
  const auto median = [](std::vector<double>& values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  report("one chain pair", samples, median(seconds[0]), 0, 0);
  report("stretch kernel, 1 thread", samples, median(seconds[1]), twice[1], 2 * pairs);
  if (threads > 1) {
    char what[64];
    std::snprintf(what, sizeof what, "stretch kernel, %u threads", threads);
    report(what, samples, median(seconds[2]), twice[2], 2 * pairs);
  }
  return checksum == 0xFFFFFFFF ? 1 : 0;  // keeps the decoding from being optimised away
}
