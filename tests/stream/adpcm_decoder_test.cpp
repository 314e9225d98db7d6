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
constexpr std::int16_t kUntouched = 0x5555;

class Decoder : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int slot = 0; slot < kChannelSlots; ++slot) set_decoder_history(slot, {});
    out.fill(kUntouched);
  }
  void decode(const AdpcmFrame& frame, int slot) { decode_frame(frame, out, slot); }
  Stereo out;
};

TEST(SampleRounding, AddsHalfTruncatesAndKeepsLow16Bits) {
  const struct {
    double y;
    std::int16_t sample;
  } cases[] = {{2.5, 3},          {-2.5, -2},           {-1.875, -1},         {-4'096.0, -4'095},
               {-32'768.0, -32'767}, {32'768.0, -32'768}, {60'415.03125, -5'121}, {-2'147'483'647.5, 1},
               {1e13, static_cast<std::int16_t>(static_cast<std::uint16_t>(10'000'000'000'000LL & 0xFFFF))}};
  for (const auto& c : cases) EXPECT_EQ(c.sample, sample_from(c.y)) << c.y;
}

TEST_F(Decoder, ScaleOneWritesTheNibblesToEvenPositions) {
  decode(make_frame(0, 12, 0, {0x71}), kLeftSlot);
  EXPECT_EQ(1, out[0]);
  EXPECT_EQ(7, out[2]);
  for (std::size_t k = 2; k < 28; ++k) EXPECT_EQ(0, out[2 * k]) << k;
  for (std::size_t k = 0; k < 28; ++k) EXPECT_EQ(kUntouched, out[2 * k + 1]) << k;
}

TEST_F(Decoder, ChannelSlotsPlaceTheSamples) {
  const AdpcmFrame frame = make_frame(0, 0, 0, {0x8F});
  const struct {
    int slot;
    std::size_t first, stride, count;
  } cases[] = {{kMonoSlot, 0, 1, 28}, {kLeftSlot, 0, 2, 28}, {kRightSlot, 1, 2, 28}};
  for (const auto& c : cases) {
    out.fill(kUntouched);
    decode(frame, c.slot);
    EXPECT_EQ(-4'095, out[c.first]) << c.slot;
    EXPECT_EQ(-32'767, out[c.first + c.stride]) << c.slot;
    for (std::size_t k = 2; k < c.count; ++k) EXPECT_EQ(0, out[c.first + k * c.stride]) << c.slot;
  }
  EXPECT_EQ(kUntouched, out[0]);  // the right slot left the left samples alone
}

TEST_F(Decoder, HistoryDecaysThroughFilterOne) {
  set_decoder_history(kLeftSlot, {-2.0, 0.0});
  decode(make_frame(1, 12, 0), kLeftSlot);
  const std::int16_t expected_first[] = {-1, -1, -1, -1};
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(expected_first[k], out[2 * k]);
  for (std::size_t k = 4; k < 28; ++k) EXPECT_EQ(0, out[2 * k]);
  double last = -2.0;
  double prev = 0.0;
  for (int k = 0; k < 28; ++k) {
    prev = last;
    last = last * 0.9375;
  }
  EXPECT_EQ(last, decoder_history(kLeftSlot).last);
  EXPECT_EQ(prev, decoder_history(kLeftSlot).prev);
  EXPECT_NEAR(-0.3283, last, 1e-4);
}

TEST_F(Decoder, FilterTwoUsesBothHistoryValues) {
  set_decoder_history(kLeftSlot, {100.0, 50.0});
  decode(make_frame(2, 10, 0, {0x31, 0xF2}), kLeftSlot);
  EXPECT_EQ(143, out[0]);
  EXPECT_EQ(188, out[2]);
  EXPECT_EQ(229, out[4]);
  EXPECT_EQ(255, out[6]);
}

TEST_F(Decoder, LargeValuesWrapWithoutClamping) {
  set_decoder_history(kLeftSlot, {32'767.0, 32'767.0});
  decode(make_frame(4, 0, 0, {0x07}), kLeftSlot);
  EXPECT_EQ(-5'121, out[0]);
  EXPECT_EQ(60'415.03125, predict(28'672, FilterCoefficients[4][0], FilterCoefficients[4][1], 32'767.0, 32'767.0));
}

TEST_F(Decoder, ShiftThirteenShiftsByThirtyOne) {
  decode(make_frame(0, 13, 0, {0x21}), kLeftSlot);
  EXPECT_EQ(1, out[0]);  // 1 << 31 is -2,147,483,648
  EXPECT_EQ(0, out[2]);  // 2 << 31 keeps no bit
}

TEST_F(Decoder, FlagSevenWritesNothingAndKeepsHistory) {
  set_decoder_history(kRightSlot, {123.0, 45.0});
  decode(TerminatorFrame, kRightSlot);
  for (std::int16_t sample : out) EXPECT_EQ(kUntouched, sample);
  EXPECT_EQ(123.0, decoder_history(kRightSlot).last);
  EXPECT_EQ(45.0, decoder_history(kRightSlot).prev);
}

TEST_F(Decoder, SilentFramesClearTheHistory) {
  for (const AdpcmFrame& silent : {SilentFrameA, SilentFrameB}) {
    set_decoder_history(kLeftSlot, {900.0, -300.0});
    decode(silent, kLeftSlot);
    for (std::size_t k = 0; k < 28; ++k) EXPECT_EQ(0, out[2 * k]);
    EXPECT_EQ(0.0, decoder_history(kLeftSlot).last);
    EXPECT_EQ(0.0, decoder_history(kLeftSlot).prev);
  }
}

// Filters 5 to 15 have no row in the table: they predict nothing, like filter 0.
TEST_F(Decoder, UnknownFiltersPredictNothing) {
  for (unsigned filter = 5; filter < 16; ++filter) {
    set_decoder_history(kLeftSlot, {1'000.0, 2'000.0});
    decode(make_frame(filter, 12, 0, {0x21}), kLeftSlot);
    EXPECT_EQ(1, out[0]) << filter;
    EXPECT_EQ(2, out[2]) << filter;
  }
}

TEST_F(Decoder, HistoryCarriesFromFrameToFrame) {
  decode(make_frame(0, 12, 0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70}),
         kLeftSlot);
  EXPECT_EQ(7, out[54]);
  decode(make_frame(1, 12, 0), kLeftSlot);
  EXPECT_EQ(7, out[0]);  // 7 x 0.9375 + 0.5 = 7.0625
}

// The paired decoder is the two single calls, bit for bit, on any frames.
TEST_F(Decoder, PairedDecodingMatchesTwoSingleCalls) {
  std::mt19937 random(7);
  for (int round = 0; round < 2'000; ++round) {
    AdpcmFrame left;
    AdpcmFrame right;
    for (auto& byte : left) byte = static_cast<std::uint8_t>(random());
    for (auto& byte : right) byte = static_cast<std::uint8_t>(random());
    if (round % 7 == 0) left[kFlagsByte] = 7;
    if (round % 11 == 0) right[kFlagsByte] = 7;
    ASSERT_TRUE(test::paired_decoding_matches_single_calls(left, right)) << round;
  }
}

}  // namespace
}  // namespace tavrik
