/*
 * Tests the stereo ADPCM frame decoder: `decode_frame` writes one frame's 28 samples into a
 * strided buffer and updates one slot's history, `decode_frame_pair` writes a left and right frame
 * as interleaved little-endian 16-bit PCM bytes, and `sample_from` and `predict` are checked on
 * their own. The `Decoder` fixture pre-fills its output with a sentinel and keeps mono and stereo
 * histories that tests preset and read back. Values are checked against hand-worked numbers,
 * against an independent restatement of the rules, and against each other across the single and
 * paired decoders.
 */
#include "stream/adpcm_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

#include "stream/adpcm_arithmetic.h"
#include "support/decoder_check.h"
#include "support/fixtures.h"

namespace tavrik {
namespace {

using test::make_frame;

using Stereo = std::array<std::int16_t, kStereoSamplesPerPair>;
// Filled into every output position before a decode, so a position still holding it afterwards was
// never written.
constexpr std::int16_t kUntouched = 0x5555;

// All three slots share `out`. Mono walks it with stride 1 from index 0. Left uses kStereoStride
// from index 0 and right uses kStereoStride from index 1.
class Decoder : public ::testing::Test {
 protected:
  void SetUp() override { out.fill(kUntouched); }
  // A mono channel, or the left or right one of a stereo buffer.
  enum Slot { kMono, kLeft, kRight };
  // Each slot passes its own history, so decoding one channel never moves the other's prediction
  // state.
  void decode(const AdpcmFrame& frame, Slot slot) {
    if (slot == kMono) decode_frame(frame, out, 1, mono);
    if (slot == kLeft) decode_frame(frame, out, kStereoStride, history.left);
    if (slot == kRight) decode_frame(frame, std::span<std::int16_t>(out).subspan(1), kStereoStride, history.right);
  }
  // Returns the very history object `decode` uses for that slot, so a test can preset it before a
  // decode and inspect it after.
  SlotHistory& slot_history(Slot slot) { return slot == kMono ? mono : slot == kLeft ? history.left : history.right; }
  SlotHistory mono;
  DecoderHistory history;
  Stereo out;
};

// Rounding adds 0.5, truncates toward zero, then keeps the low 16 bits with no clamping. For
// example, -1.875 becomes -1.375 and then -1, while 60415.03125 becomes 60415, which wraps to
// 60415 - 65536 = -5121.
TEST(SampleRounding, AddsHalfTruncatesAndKeepsLow16Bits) {
  const struct {
    double y;
    std::int16_t sample;
    // clang-format off
  } cases[] = {{2.5, 3},          {-2.5, -2},           {-1.875, -1},         {-4'096.0, -4'095},
               {-32'768.0, -32'767}, {32'768.0, -32'768}, {60'415.03125, -5'121}, {-2'147'483'647.5, 1},
               {1e13, static_cast<std::int16_t>(static_cast<std::uint16_t>(10'000'000'000'000LL & 0xFFFF))}};
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(c.sample, sample_from(c.y)) << c.y;
}

// At shift 12 a nibble is multiplied by 1. The low nibble of 0x71 comes first, giving 1, then 7.
TEST_F(Decoder, ScaleOneWritesTheNibblesToEvenPositions) {
  decode(make_frame(0, 12, 0, {0x71}), kLeft);
  EXPECT_EQ(1, out[0]);
  EXPECT_EQ(7, out[2]);
  for (std::size_t k = 2; k < 28; ++k) EXPECT_EQ(0, out[2 * k]) << k;
  for (std::size_t k = 0; k < 28; ++k) EXPECT_EQ(kUntouched, out[2 * k + 1]) << k;
}

TEST_F(Decoder, ChannelSlotsPlaceTheSamples) {
  const AdpcmFrame frame = make_frame(0, 0, 0, {0x8F});
  const struct {
    Slot slot;
    std::size_t first, stride, count;
  } cases[] = {{kMono, 0, 1, 28}, {kLeft, 0, 2, 28}, {kRight, 1, 2, 28}};
  for (const auto& c : cases) {
    out.fill(kUntouched);
    decode(frame, c.slot);
    EXPECT_EQ(-4'095, out[c.first]) << c.slot;
    EXPECT_EQ(-32'767, out[c.first + c.stride]) << c.slot;
    for (std::size_t k = 2; k < c.count; ++k) EXPECT_EQ(0, out[c.first + k * c.stride]) << c.slot;
  }
  // The loop ends with the right slot after refilling `out`, so index 0 is still the sentinel.
  EXPECT_EQ(kUntouched, out[0]);  // the right slot left the left samples alone
}

// Filter 1 weighs only `last`, by 0.9375, and the frame's nibbles are zero. Starting from -2, the
// fourth sample is -1.545 + 0.5, which truncates to -1. The fifth is -1.448 + 0.5, which truncates
// to 0.
TEST_F(Decoder, HistoryDecaysThroughFilterOne) {
  slot_history(kLeft) = {-2.0, 0.0};
  decode(make_frame(1, 12, 0), kLeft);
  const std::int16_t expected_first[] = {-1, -1, -1, -1};
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(expected_first[k], out[2 * k]);
  for (std::size_t k = 4; k < 28; ++k) EXPECT_EQ(0, out[2 * k]);
  double last = -2.0;
  double prev = 0.0;
  for (int k = 0; k < 28; ++k) {
    prev = last;
    last = last * 0.9375;
  }
  EXPECT_EQ(last, slot_history(kLeft).last);
  EXPECT_EQ(prev, slot_history(kLeft).prev);
  EXPECT_NEAR(-0.3283, last, 1e-4);
}

// Shift 10 turns nibble 1 into 4. Then 4 - 52/64 * 50 + 115/64 * 100 = 143.0625, which gives 143.
TEST_F(Decoder, FilterTwoUsesBothHistoryValues) {
  slot_history(kLeft) = {100.0, 50.0};
  decode(make_frame(2, 10, 0, {0x31, 0xF2}), kLeft);
  EXPECT_EQ(143, out[0]);
  EXPECT_EQ(188, out[2]);
  EXPECT_EQ(229, out[4]);
  EXPECT_EQ(255, out[6]);
}

// Shift 0 makes nibble 7 into 28672. Then 28672 + (1.90625 - 0.9375) * 32767 = 60415.03125, which
// wraps to -5121 instead of being clamped.
TEST_F(Decoder, LargeValuesWrapWithoutClamping) {
  slot_history(kLeft) = {32'767.0, 32'767.0};
  decode(make_frame(4, 0, 0, {0x07}), kLeft);
  EXPECT_EQ(-5'121, out[0]);
  EXPECT_EQ(60'415.03125, predict(28'672, kFilterCoefficients[4][0], kFilterCoefficients[4][1], 32'767.0, 32'767.0));
}

// 1 << 31 on 32 bits is -2^31. Adding 0.5 and truncating gives -2147483647, whose low 16 bits are
// 1.
TEST_F(Decoder, ShiftThirteenShiftsByThirtyOne) {
  decode(make_frame(0, 13, 0, {0x21}), kLeft);
  EXPECT_EQ(1, out[0]);  // 1 << 31 is -2,147,483,648
  EXPECT_EQ(0, out[2]);  // 2 << 31 keeps no bit
}

// Neither the right samples nor the left ones are written, and the preset history survives
// untouched.
TEST_F(Decoder, FlagSevenWritesNothingAndKeepsHistory) {
  slot_history(kRight) = {123.0, 45.0};
  decode(kTerminatorFrame, kRight);
  for (std::int16_t sample : out) EXPECT_EQ(kUntouched, sample);
  EXPECT_EQ(123.0, slot_history(kRight).last);
  EXPECT_EQ(45.0, slot_history(kRight).prev);
}

// Only a flag byte of exactly 7 skips a frame: its neighbours, and bytes that share
// its low bits, are decoded as any other, by both decoders.
TEST_F(Decoder, OnlyFlagSevenSkipsAFrame) {
  // The single decoder sees 1 and 7 from 0x71. The paired decoder interleaves left and right as
  // little-endian pairs: left 1, right 2 (from 0x32), left 7, right 3.
  for (const unsigned flags : {0x03u, 0x0Fu, 0x17u, 0xFFu, 0x06u, 0x08u}) {
    out.fill(kUntouched);
    history = {};
    decode(make_frame(0, 12, flags, {0x71}), kLeft);
    EXPECT_EQ(1, out[0]) << flags;
    EXPECT_EQ(7, out[2]) << flags;
    std::array<std::uint8_t, kPcmBytesPerPair> pcm{};
    decode_frame_pair(make_frame(0, 12, flags, {0x71}), make_frame(0, 12, flags, {0x32}), pcm, history);
    EXPECT_EQ((std::array<std::uint8_t, 8>{1, 0, 2, 0, 7, 0, 3, 0}),
              (std::array<std::uint8_t, 8>{pcm[0], pcm[1], pcm[2], pcm[3], pcm[4], pcm[5], pcm[6], pcm[7]}))
        << flags;
  }
}

// Whatever the history was, each silent frame yields zeros and leaves both history values at zero.
TEST_F(Decoder, SilentFramesClearTheHistory) {
  for (const AdpcmFrame& silent : {kSilentFrameA, kSilentFrameB}) {
    slot_history(kLeft) = {900.0, -300.0};
    decode(silent, kLeft);
    for (std::size_t k = 0; k < 28; ++k) EXPECT_EQ(0, out[2 * k]);
    EXPECT_EQ(0.0, slot_history(kLeft).last);
    EXPECT_EQ(0.0, slot_history(kLeft).prev);
  }
}

// Filters 5 to 15 have no row in the table: they predict nothing, like filter 0.
TEST_F(Decoder, UnknownFiltersPredictNothing) {
  // Despite a history of 1000 and 2000, the output is the raw nibbles of 0x21: 1, then 2.
  for (unsigned filter = 5; filter < 16; ++filter) {
    slot_history(kLeft) = {1'000.0, 2'000.0};
    decode(make_frame(filter, 12, 0, {0x21}), kLeft);
    EXPECT_EQ(1, out[0]) << filter;
    EXPECT_EQ(2, out[2]) << filter;
  }
}

// The high nibble of the fourteenth byte is the 28th sample, so it lands at left position 27 * 2 =
// 54.
TEST_F(Decoder, HistoryCarriesFromFrameToFrame) {
  decode(make_frame(0, 12, 0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70}),
         kLeft);
  EXPECT_EQ(7, out[54]);
  decode(make_frame(1, 12, 0), kLeft);
  EXPECT_EQ(7, out[0]);  // 7 x 0.9375 + 0.5 = 7.0625
}

// Worked values, by hand: shift 12, nibbles 1 then 0, history last 100 and prev 50.
// y = (x + c_prev * prev) + c_last * last; the sample is y + 0.5 truncated.
TEST_F(Decoder, EveryFilterRowGivesItsWorkedValues) {
  // For filter 1 the second sample is 0.9375 * 94.75 = 88.83, which gives 89 after rounding.
  const struct {
    unsigned filter;
    std::int16_t first, second;
    // clang-format off
  } cases[] = {
      {0, 1, 0},     {1, 95, 89},  // 1 + 60/64 * 100 = 94.75
      {2, 140, 170},                // 1 - 52/64 * 50 + 115/64 * 100 = 140.0625
      {3, 111, 84},                 // 1 - 55/64 * 50 + 98/64 * 100 = 111.15625
      {4, 145, 182},                // 1 - 60/64 * 50 + 122/64 * 100 = 144.75
      {5, 1, 0},     {6, 1, 0},    {7, 1, 0},  {8, 1, 0},  {9, 1, 0}, {10, 1, 0},
      {11, 1, 0},    {12, 1, 0},   {13, 1, 0}, {14, 1, 0}, {15, 1, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    slot_history(kLeft) = {100.0, 50.0};
    decode(make_frame(c.filter, 12, 0, {0x01}), kLeft);
    EXPECT_EQ(c.first, out[0]) << c.filter;
    EXPECT_EQ(c.second, out[2]) << c.filter;
  }
}

// Worked values, by hand: filter 0, nibbles 7 then 9 (-7), every shift. Shifts 13 to
// 15 shift by 31, 30 and 29 on 32 bits, keeping only the lowest bits of the nibble.
TEST_F(Decoder, EveryShiftGivesItsWorkedValues) {
  // clang-format off
  const std::int16_t expected[16][2] = {
      {28'672, -28'671}, {14'336, -14'335}, {7'168, -7'167}, {3'584, -3'583}, {1'792, -1'791}, {896, -895},
      {448, -447},       {224, -223},       {112, -111},     {56, -55},       {28, -27},       {14, -13},
      {7, -6},           {1, 1},            {1, 0},          {1, 0}};
  // clang-format on
  for (unsigned shift = 0; shift < 16; ++shift) {
    // 0x97 gives 7 then -7. At shift 14 both move by 30 bits. 7 keeps 0xC0000000, which gives 1
    // after rounding. -7 keeps 0x40000000, which is 2^30 and has low 16 bits of 0.
    decode(make_frame(0, shift, 0, {0x97}), kLeft);
    EXPECT_EQ(expected[shift][0], out[0]) << shift;
    EXPECT_EQ(expected[shift][1], out[2]) << shift;
  }
}

// The decoder's rules restated here from their description, apart from the code
// under test: weights as decimal numbers, the shift as a power of two.
constexpr double kRestatedWeights[5][2] = {
    {0.0, 0.0}, {0.9375, 0.0}, {1.796875, -0.8125}, {1.53125, -0.859375}, {1.90625, -0.9375}};

// Mirrors each step of the rules and updates `last` and `prev` as the decoder should. Calls must
// come in sample order, because each call feeds the next.
std::int16_t restated_sample(unsigned nibble, unsigned shift, unsigned filter, double& last, double& prev) {
  const std::int64_t value = nibble < 8 ? nibble : static_cast<std::int64_t>(nibble) - 16;
  // Shifts past 12 move the nibble by 44 - shift bits, and only 32 bits are kept.
  std::int64_t x = shift <= 12 ? value * (std::int64_t{1} << (12 - shift)) : value * (std::int64_t{1} << (44 - shift));
  // Keeps the low 32 bits and reads them as signed. For example, 7 << 31 keeps only bit 31, which
  // is -2^31.
  x = static_cast<std::int32_t>(static_cast<std::uint32_t>(x & 0xFFFF'FFFF));
  // Filters 5 to 15 fall back to row 0, which has zero weights.
  const double* weights = kRestatedWeights[filter < 5 ? filter : 0];
  // Grouped as in the stated formula, because the comparison is exact and a different addition
  // order could change the last bit of `y`.
  const double y = (static_cast<double>(x) + weights[1] * prev) + weights[0] * last;
  prev = last;
  last = y;
  const auto truncated = static_cast<std::int64_t>(std::trunc(y + 0.5));
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(truncated & 0xFFFF));
}

// Every filter with every shift, all sixteen nibbles, both decoders, against the
// restatement.
TEST_F(Decoder, EveryFilterAndShiftMatchTheRestatedRules) {
  // Fourteen bytes give the frame's 28 nibbles, which cover all sixteen values as well as the sign
  // edge between 7 and 8.
  const std::vector<std::uint8_t> nibbles = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC,
                                             0xFE, 0x7F, 0x08, 0x80, 0x11, 0xEE, 0x07};
  for (unsigned filter = 0; filter < 16; ++filter) {
    for (unsigned shift = 0; shift < 16; ++shift) {
      const AdpcmFrame left = make_frame(filter, shift, 0, nibbles);
      // The right frame mirrors filter and shift, so one pass over 256 combinations exercises each
      // combination on both channels. Both frames share the same nibbles, which is why the left
      // nibble feeds both restatements.
      const AdpcmFrame right = make_frame(15 - filter, 15 - shift, 0, nibbles);
      // The two channels get different starting histories, so a decoder that crossed them would
      // fail.
      double left_last = 1'234.0, left_prev = -567.0, right_last = -89.5, right_prev = 4'321.25;
      slot_history(kLeft) = {left_last, left_prev};
      slot_history(kRight) = {right_last, right_prev};
      std::array<std::uint8_t, kPcmBytesPerPair> pcm{};
      decode_frame_pair(left, right, pcm, history);
      for (std::size_t k = 0; k < 28; ++k) {
        const unsigned byte = nibbles[k / 2];
        const unsigned left_nibble = (byte >> (4 * (k % 2))) & 0x0F;
        const std::int16_t want_left = restated_sample(left_nibble, shift, filter, left_last, left_prev);
        const std::int16_t want_right = restated_sample(left_nibble, 15 - shift, 15 - filter, right_last, right_prev);
        const auto got_left = static_cast<std::int16_t>(pcm[4 * k] | pcm[4 * k + 1] << 8);
        const auto got_right = static_cast<std::int16_t>(pcm[4 * k + 2] | pcm[4 * k + 3] << 8);
        ASSERT_EQ(want_left, got_left) << "filter " << filter << " shift " << shift << " sample " << k;
        ASSERT_EQ(want_right, got_right) << "filter " << 15 - filter << " shift " << 15 - shift << " sample " << k;
      }
      // The restatement's final history must equal what the decoder left in each slot.
      EXPECT_EQ(left_last, slot_history(kLeft).last);
      EXPECT_EQ(right_prev, slot_history(kRight).prev);
    }
  }
}

// The paired decoder is the two single calls, bit for bit, on any frames.
TEST_F(Decoder, PairedDecodingMatchesTwoSingleCalls) {
  // A fixed seed keeps every round reproducible. Forcing flag 7 every 7th and 11th round covers a
  // skipped frame on either side, and on both sides when the round is a multiple of 77.
  std::mt19937 random(7);
  for (int round = 0; round < 2'000; ++round) {
    AdpcmFrame left;
    AdpcmFrame right;
    for (auto& byte : left) byte = static_cast<std::uint8_t>(random());
    for (auto& byte : right) byte = static_cast<std::uint8_t>(random());
    if (round % 7 == 0) left[kFlagsByte] = 7;
    if (round % 11 == 0) right[kFlagsByte] = 7;
    ASSERT_TRUE(test::paired_decoding_matches_single_calls(left, right, history)) << round;
  }
}

}  // namespace
}  // namespace tavrik
