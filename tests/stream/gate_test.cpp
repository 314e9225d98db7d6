/*
 * Tests where the block gate ends a block and how far it trusts frames past that point. Each case
 * builds a block of differing pairs and rewrites some pairs: zero frames, equal left/right pairs,
 * terminators or silent patterns. It then passes the block through a fresh gate seeded with a
 * carried-in trusted index. The result is the number of pairs used and the trusted index the gate
 * leaves for the next block. Further tests carry that index from one block into the next and probe
 * indices outside a block.
 */
#include "stream/gate.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/fixtures.h"

namespace tavrik {
namespace {

using test::Block;

// The two numbers a gate run yields, compared as a whole so a case's expectation is one value.
struct Outcome {
  int used;
  std::int32_t trusted_until;
  bool operator==(const Outcome&) const = default;
};

// Lets gtest print an Outcome when an expectation fails.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "{used " << o.used << ", trusted_until " << o.trusted_until << "}";
}

// Drives the gate over a block as the writers do.
Outcome drive(const Block& block, std::int32_t trusted_until) {
  // The gate starts from the index trusted by the block before; 0 means nothing is carried.
  BlockGate gate(trusted_until);
  // The pair callback accepts every pair, so only the gate's own rules decide how many pairs are
  // used.
  const std::size_t used =
      gate.pass_block(BlockView(block.bytes.data(), kStreamBlockSize), [](FrameView, FrameView) { return true; });
  return {static_cast<int>(used), gate.trusted_until()};
}

const AdpcmFrame kZero = kZeroFrame;
// One past the last pair index. Since "all pairs differ" uses 12,800 pairs, a 409,600-byte block
// holds 12,800 pairs of 16-byte frames.
constexpr std::size_t kEnd = kFramesPerHalf;

TEST(Gate, FindsTheEndOfEachBlockLayout) {
  const AdpcmFrame terminator = kTerminatorFrame;
  const AdpcmFrame other = test::plain_frame(424242);
  // One layout per case, together with the trusted index passed in and the expected outcome. For
  // example, equal pairs from 700 end the block at 700. A terminator or differing pair at 900
  // inside that tail moves the end to 901. A break only at the last pair keeps all 12,800 pairs
  // but leaves 12,799 trusted.
  const struct {
    const char* layout;
    std::function<void(Block&)> build;
    std::int32_t trusted_in;
    Outcome expected;
    // clang-format off
  } cases[] = {
      {"zero left frame first", [&](Block& b) { b.set_pair(0, kZero, other); }, 0, {0, 0}},
      {"zero right frames from 700", [&](Block& b) { for (std::size_t i = 700; i < kEnd; ++i) b.set_pair(i, test::plain_frame(unsigned(i)), kZero); }, 0, {12'800, 0}},
      {"all pairs differ", [](Block&) {}, 0, {12'800, 0}},
      {"equal pairs from 700", [](Block& b) { b.set_equal_pairs(700, kEnd, 3); }, 0, {700, 0}},
      {"all pairs equal", [](Block& b) { b.set_equal_pairs(0, kEnd, 3); }, 0, {0, 0}},
      {"terminator pair at 900 inside an equal tail",
       [&](Block& b) { b.set_equal_pairs(700, kEnd, 3); b.set_pair(900, terminator, terminator); }, 0, {901, 0}},
      {"differing pair at 900 inside an equal tail",
       [&](Block& b) { b.set_equal_pairs(700, kEnd, 3); b.set_pair(900, other, terminator); }, 0, {901, 0}},
      {"left terminator beside another frame at 900",
       [&](Block& b) { b.set_equal_pairs(700, kEnd, 3); b.set_pair(900, terminator, other); }, 0, {901, 0}},
      {"terminator pair at 700, equal after",
       [&](Block& b) { b.set_equal_pairs(701, kEnd, 3); b.set_pair(700, terminator, terminator); }, 0, {701, 0}},
      {"silent A pairs from 700", [](Block& b) { b.set_pairs(700, kEnd, kSilentFrameA, kSilentFrameA); }, 0, {12'800, 0}},
      {"silent B pairs from 700", [](Block& b) { b.set_pairs(700, kEnd, kSilentFrameB, kSilentFrameB); }, 0, {12'800, 0}},
      {"silent A 700-799, then equal pairs",
       [](Block& b) { b.set_equal_pairs(800, kEnd, 3); b.set_pairs(700, 800, kSilentFrameA, kSilentFrameA); }, 0, {800, 0}},
      {"one equal pair, then silent pairs",
       [](Block& b) { b.set_pairs(701, kEnd, kSilentFrameA, kSilentFrameA); b.set_equal_pairs(700, 701, 3); }, 0, {700, 0}},
      {"equal pairs 700-709, then zero pairs",
       [](Block& b) { b.set_equal_pairs(700, 710, 3); b.set_pairs(710, kEnd, kZeroFrame, kZeroFrame); }, 0, {700, 0}},
      {"only the last pair equal", [](Block& b) { b.set_equal_pairs(12'799, kEnd, 3); }, 0, {12'799, 0}},
      {"terminator pair last", [&](Block& b) { b.set_pair(12'799, terminator, terminator); }, 0, {12'800, 0}},
      {"silent pair last", [](Block& b) { b.set_pair(12'799, kSilentFrameB, kSilentFrameB); }, 0, {12'800, 0}},
      {"equal tail whose only break is the last pair",
       [&](Block& b) { b.set_equal_pairs(700, kEnd, 3); b.set_pair(12'799, other, terminator); }, 0, {12'800, 12'799}},
      {"the last two pairs equal", [](Block& b) { b.set_equal_pairs(12'798, kEnd, 3); }, 0, {12'798, 0}},
      {"equal pair at 0, differing at 1", [](Block& b) { b.set_equal_pairs(0, 1, 3); }, 0, {12'800, 1}},
      {"zero pair inside a trusted range",
       [](Block& b) { b.set_equal_pairs(700, 900, 3); b.set_pair(800, kZeroFrame, kZeroFrame); }, 0, {800, 900}},
      {"zero left beside a nonzero right at the break",
       [&](Block& b) { b.set_equal_pairs(700, 900, 3); b.set_pair(900, kZero, other); }, 0, {900, 900}},
      // A range trusted in the block before stays trusted in this one.
      {"carried range covers an equal tail", [](Block& b) { b.set_equal_pairs(100, kEnd, 3); }, 900, {900, 0}},
      {"the same block entered fresh", [](Block& b) { b.set_equal_pairs(100, kEnd, 3); }, 0, {100, 0}},
      {"zero left frame inside a carried range", [&](Block& b) { b.set_pair(50, kZero, kZero); }, 900, {50, 900}},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Every case starts from the same seed-1 block, so only the rewritten pairs differ between
    // cases.
    Block block;
    // Each builder runs on its own block, so cases cannot leak into one another.
    c.build(block);
    // The layout name is printed on failure to tell the cases apart.
    EXPECT_EQ(c.expected, drive(block, c.trusted_in)) << c.layout;
  }
}

// The first block's equal run 700–900 is followed by differing pairs. The whole block is used, and
// the gate trusts up to index 900.
TEST(Gate, CarriesTrustedUntilIntoTheNextBlock) {
  Block first;
  first.set_equal_pairs(700, 900, 3);
  const Outcome after_first = drive(first, 0);
  EXPECT_EQ((Outcome{12'800, 900}), after_first);
  // Seed 2 and seed 4 for the equal tail keep this block's frames distinct from the first block's.
  Block second(2);
  second.set_equal_pairs(100, kEnd, 4);
  // Carrying 900 in, the equal tail from 100 is trusted up to 900, so the block ends at 900 rather
  // than at 100.
  EXPECT_EQ((Outcome{900, 0}), drive(second, after_first.trusted_until));
}

TEST(Gate, IndexOutsideABlockHasNoContent) {
  const Block block;
  const BlockView bytes(block.bytes.data(), kStreamBlockSize);
  BlockGate gate;
  // Index -1 lies before the first pair and 12,800 one past the last; both must be refused with
  // Stop.
  EXPECT_EQ(FrameVerdict::Stop, gate.check(-1, left_half(bytes), right_half(bytes)));
  EXPECT_EQ(FrameVerdict::Stop, gate.check(12'800, left_half(bytes), right_half(bytes)));
}

}  // namespace
}  // namespace tavrik
