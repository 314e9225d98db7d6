#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "decoding/stretched_block.h"
#include "support/fixtures.h"

namespace tavrik {
namespace {

using test::Block;
using test::Bytes;

// Frames of random nibbles. Mixed: every filter (and unknown ones), shift and flag
// byte, 7 among them. Predicting: filters 2 to 4 only, which weigh both earlier
// values, shifts up to 12 and no skipped frame, so that a rounding done in another
// grouping shows in the history, which no filter-0 frame resets.
enum class Frames { Mixed, Predicting };
Block random_block(unsigned seed, Frames frames = Frames::Mixed) {
  std::mt19937 random(seed);
  Block block;
  for (std::uint8_t& byte : block.bytes) byte = static_cast<std::uint8_t>(random());
  for (std::size_t i = 0; i < 2 * kFramesPerHalf; ++i) {
    std::uint8_t* frame = block.bytes.data() + i * kAdpcmFrameSize;
    if (frames == Frames::Predicting) {
      frame[0] = static_cast<std::uint8_t>((2 + random() % 3) << 4 | random() % 13);
      frame[1] = 0;
    } else {
      frame[0] = static_cast<std::uint8_t>((random() % 6) << 4 | random() % 16);
      frame[1] = random() % 8 == 0 ? 7 : static_cast<std::uint8_t>(random());  // 0x0F, 0x17, 0xFF too
    }
  }
  return block;
}

// Filter 4 with zero nibbles: the history dies away slowly, so a stretch decoded from
// a zero guess meets the true one only after hundreds of frames.
Block slow_block() {
  Block block;
  for (std::size_t i = 0; i < 2 * kFramesPerHalf; ++i) {
    std::uint8_t* frame = block.bytes.data() + i * kAdpcmFrameSize;
    std::memset(frame, 0, kAdpcmFrameSize);
    frame[0] = 0x40;
  }
  return block;
}

struct Decoded {
  Bytes pcm;
  DecoderHistory history;
  std::vector<DecoderHistory> states;  // after each pair
};

Decoded serially(const Block& block, std::size_t pairs, DecoderHistory history) {
  Decoded out{Bytes(pairs * kPcmBytesPerPair), history, {}};
  const BlockView view(block.bytes.data(), kStreamBlockSize);
  for (std::size_t i = 0; i < pairs; ++i) {
    decode_frame_pair(
        FrameView(frame_at(left_half(view), i), kAdpcmFrameSize),
        FrameView(frame_at(right_half(view), i), kAdpcmFrameSize),
        std::span<std::uint8_t, kPcmBytesPerPair>(out.pcm.data() + i * kPcmBytesPerPair, kPcmBytesPerPair),
        out.history);
    out.states.push_back(out.history);
  }
  return out;
}

// Decodes in stretches, the first from `guess`, and fixes them up from `history`.
Decoded stretched(const Block& block, std::size_t pairs, std::size_t stretches, DecoderHistory history,
                  std::size_t* twice = nullptr, KernelWidth width = KernelWidth::Widest,
                  const DecoderHistory* guess = nullptr) {
  Decoded out{Bytes(pairs * kPcmBytesPerPair, 0xEE), history, {}};
  std::vector<DecoderHistory> states(kFramesPerHalf);
  StretchedBlock plan(states);
  decode_stretches(plan.plan(BlockView(block.bytes.data(), kStreamBlockSize), pairs, stretches,
                             guess != nullptr ? *guess : history, out.pcm.data()),
                   width);
  const std::size_t fixed = plan.fix_up(out.history);
  if (twice != nullptr) *twice = fixed;
  out.states.assign(plan.states().begin(), plan.states().begin() + static_cast<std::ptrdiff_t>(pairs));
  return out;
}

bool same(const DecoderHistory& a, const DecoderHistory& b) {
  return std::memcmp(&a.left, &b.left, sizeof a.left) == 0 && std::memcmp(&a.right, &b.right, sizeof a.right) == 0;
}

bool same(const std::vector<DecoderHistory>& a, const std::vector<DecoderHistory>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const DecoderHistory& x, const DecoderHistory& y) { return same(x, y); });
}

// Every cut of the block, from whole to one frame a stretch, histories from zero to
// garbage, and the first stretch guessed right or wrong, with the widest vectors and
// with two lanes: the same bytes, the same history after each pair and at the end as
// the one chain.
TEST(StretchDecoder, MatchesTheSerialDecoder) {
  const DecoderHistory histories[] = {
      {}, {{1'234.5, -987.25}, {-32'000.0, 31'000.0}}, {{3.0e9, -2.5e9}, {-7.0e12, 1.0e12}},  // far outside any sample
  };
  const struct {
    Block block;
    std::size_t pairs;
  } blocks[] = {{random_block(1), kFramesPerHalf},
                {random_block(2), 9'363},
                {random_block(5, Frames::Predicting), kFramesPerHalf},
                {random_block(6, Frames::Predicting), 3'001},
                {test::known_block(), kFramesPerHalf},
                {slow_block(), 640},
                {random_block(3), 1},
                {random_block(4), 0}};
  for (const auto& b : blocks) {
    for (const std::size_t stretches : {1u, 2u, 3u, 8u, 16u, 33u, 64u}) {
      for (std::size_t h = 0; h < std::size(histories); ++h) {
        const DecoderHistory& history = histories[h];
        const Decoded expected = serially(b.block, b.pairs, history);
        for (const DecoderHistory* guess : {&history, &histories[(h + 1) % std::size(histories)]}) {
          for (const KernelWidth width : {KernelWidth::Widest, KernelWidth::TwoLanes}) {
            const Decoded got = stretched(b.block, b.pairs, stretches, history, nullptr, width, guess);
            const auto where = [&] {
              return std::to_string(b.pairs) + " pairs, " + std::to_string(stretches) + " stretches, history " +
                     std::to_string(h) + (guess == &history ? "" : ", wrong guess");
            };
            ASSERT_EQ(expected.pcm, got.pcm) << where();
            ASSERT_TRUE(same(expected.history, got.history)) << where();
            ASSERT_TRUE(same(expected.states, got.states)) << where();
          }
        }
      }
    }
  }
}

// Stretches of one frame each: every stretch but the first is decoded again, and
// where the guess never meets the truth the whole stretch is decoded again.
TEST(StretchDecoder, FixesUpStretchesThatNeverMeet) {
  const Block block = slow_block();
  const DecoderHistory history{{20'000.0, 19'000.0}, {-20'000.0, -19'000.0}};
  for (const std::size_t pairs : {32u, 320u}) {
    std::size_t twice = 0;
    const Decoded got = stretched(block, pairs, 32, history, &twice);
    const Decoded expected = serially(block, pairs, history);
    EXPECT_EQ(expected.pcm, got.pcm) << pairs;
    EXPECT_TRUE(same(expected.history, got.history)) << pairs;
    // Nothing meets inside a stretch this short: all but the first are redone, both channels.
    EXPECT_EQ(2 * (pairs - pairs / 32), twice) << pairs;
  }
}

}  // namespace
}  // namespace tavrik
