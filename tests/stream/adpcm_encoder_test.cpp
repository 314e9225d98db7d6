/*
 * Tests the frame encoder against the decoder it feeds. A synthetic tonal signal is encoded frame
 * by frame and decoded with a history carried across frames. The encoder's state must equal that
 * history after every frame, and the whole run must reach 45 dB signal-to-noise. A second test
 * pins down how silent input is encoded, depending on the state the encoder starts from.
 */
#include "stream/adpcm_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "stream/adpcm_decoder.h"

namespace tavrik {
namespace {

// A chord with a slow swell: tonal, like the sample music, but not from it.
std::vector<std::int16_t> test_signal(std::size_t frames) {
  std::vector<std::int16_t> pcm(frames * kSamplesPerFrame);
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    // Time in seconds at 44,100 samples per second. The peak is at most 1.0 × (6,000 + 4,000 +
    // 3,000 + 800) = 13,800, so the rounding cast below stays inside int16.
    const double t = static_cast<double>(i) / 44'100.0;
    const double swell = 0.6 + 0.4 * std::sin(2 * std::numbers::pi * 0.5 * t);
    const double value =
        swell *
        (6'000 * std::sin(2 * std::numbers::pi * 220.0 * t) + 4'000 * std::sin(2 * std::numbers::pi * 277.18 * t) +
         3'000 * std::sin(2 * std::numbers::pi * 329.63 * t) + 800 * std::sin(2 * std::numbers::pi * 1'760.0 * t));
    pcm[i] = static_cast<std::int16_t>(std::lround(value));
  }
  return pcm;
}

TEST(AdpcmEncoder, RoundTripThroughTheDecoderIsClose) {
  const std::vector<std::int16_t> pcm = test_signal(3'000);
  EncoderState state;
  SlotHistory history;
  std::array<std::int16_t, kSamplesPerFrame> decoded{};
  double signal = 0.0;
  double noise = 0.0;
  for (std::size_t f = 0; f < 3'000; ++f) {
    const std::span<const std::int16_t, kSamplesPerFrame> samples(pcm.data() + f * kSamplesPerFrame, kSamplesPerFrame);
    const AdpcmFrame frame = encode_frame(samples, state);
    // Stride 1 writes the frame's samples contiguously; the history carries over into the next
    // frame's decode.
    decode_frame(frame, decoded, 1, history);
    // The encoder predicts from exactly what the decoder holds, frame after frame.
    ASSERT_EQ(state.last, history.last) << f;
    ASSERT_EQ(state.prev, history.prev) << f;
    // Each frame's header must stay within the filter and shift ranges and leave the flag byte
    // zero.
    EXPECT_LE(filter_of(frame.data()), 4u);
    EXPECT_LE(shift_of(frame.data()), 12u);
    EXPECT_EQ(0u, flags_of(frame.data()));
    for (std::size_t k = 0; k < kSamplesPerFrame; ++k) {
      signal += static_cast<double>(samples[k]) * samples[k];
      noise += std::pow(static_cast<double>(samples[k]) - decoded[k], 2);
    }
  }
  // Ratio of summed signal energy to summed error energy in decibels; 45 dB means the error energy
  // is at most about 1/31,623 of the signal's.
  const double snr = 10 * std::log10(signal / noise);
  EXPECT_GE(snr, 45.0);
  std::printf("round-trip SNR %.1f dB\n", snr);
}

// Silence must not become the all-zero frame: a zero left frame ends a block.
TEST(AdpcmEncoder, SilenceIsTheSilentPatternNotTheZeroFrame) {
  const std::array<std::int16_t, kSamplesPerFrame> silence{};
  EncoderState fresh;
  // A fresh encoder state on silence must give the first silent pattern exactly.
  EXPECT_EQ(kSilentFrameA, encode_frame(silence, fresh));
  EncoderState ringing{120.0, 80.0};
  // With nonzero prediction history the encoded frame may differ, but it must still not be the
  // all-zero frame.
  const AdpcmFrame frame = encode_frame(silence, ringing);
  EXPECT_NE(kZeroFrame, frame);
  EncoderState after_first{300.0, 200.0};
  // Without prediction, the state's history is ignored and silence again gives the first silent
  // pattern.
  EXPECT_EQ(kSilentFrameA, encode_frame_without_prediction(silence, after_first));
}

}  // namespace
}  // namespace tavrik
