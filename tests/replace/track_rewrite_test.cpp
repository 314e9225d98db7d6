// Music rewritten into a track's place: -d decodes exactly its pairs whatever the
// music (equal channels, silence) and whatever end the old track had, the flag
// bytes stay, and the size is laid out as the game's own.

#include "replace/track_rewrite.h"

#include <gtest/gtest.h>

#include <cmath>

#include "decoding/track_decode.h"
#include "support/fixtures.h"

namespace tavrik {
namespace {

using test::Bytes;

enum class OldEnd { EqualPadding, Terminator, ZeroFrames };

constexpr std::size_t kOldContent = 5'000;  // pairs of the old track's second block

// Two blocks of an old track: frames with flag byte 2 (7 at every 100th pair),
// then its end in the second block.
Bytes old_track(OldEnd end) {
  test::Block first(3);
  test::Block second(5);
  for (test::Block* block : {&first, &second}) {
    for (std::size_t i = 0; i < kFramesPerHalf; ++i) {
      block->bytes[i * kAdpcmFrameSize + kFlagsByte] = i % 100 == 0 ? 7 : 2;
      block->bytes[kChannelHalfSize + i * kAdpcmFrameSize + kFlagsByte] = 2;
    }
  }
  const AdpcmFrame padding = test::plain_frame(99);
  for (std::size_t i = kOldContent; i < kFramesPerHalf; ++i) {
    if (end == OldEnd::EqualPadding) second.set_pair(i, padding, padding);
    if (end == OldEnd::ZeroFrames || (end == OldEnd::Terminator && i > kOldContent)) {
      second.set_pair(i, kZeroFrame, kZeroFrame);
    }
    if (end == OldEnd::Terminator && i == kOldContent) second.set_pair(i, kTerminatorFrame, kTerminatorFrame);
  }
  return test::concat_blocks({first, second});
}

// Stereo music of `pairs` frame pairs: a tone in both channels alike, a tone with
// another in the right, or silence.
enum class Music { SameInBoth, Stereo, Silence };
std::vector<std::int16_t> music_of(Music kind, std::size_t pairs) {
  std::vector<std::int16_t> samples(pairs * kSamplesPerFrame * 2);
  for (std::size_t k = 0; k < samples.size() / 2; ++k) {
    const double left = kind == Music::Silence ? 0.0 : 9'000.0 * std::sin(0.031 * static_cast<double>(k));
    const double right = kind == Music::Stereo ? 7'000.0 * std::sin(0.017 * static_cast<double>(k)) : left;
    samples[2 * k] = static_cast<std::int16_t>(left);
    samples[2 * k + 1] = static_cast<std::int16_t>(right);
  }
  return samples;
}

struct Decoded {
  std::uint64_t pairs = 0;
  Bytes pcm;
};

Decoded decode(std::span<const std::uint8_t> bytes, std::uint32_t size, const DecoderHistory& start) {
  Decoded decoded;
  std::vector<std::uint8_t> block(kStreamBlockSize);
  std::uint64_t at = 0;
  DecoderHistory history = start;
  decode_track_blocks(
      std::span<std::uint8_t, kStreamBlockSize>(block.data(), kStreamBlockSize),
      [&](std::span<std::uint8_t, kStreamBlockSize> into) {
        if (at >= size) return false;
        std::fill(into.begin(), into.end(), 0);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    std::min<std::uint64_t>(kStreamBlockSize, size - at), into.begin());
        at += kStreamBlockSize;
        return true;
      },
      history, [](std::size_t) {},
      [&](std::span<const std::uint8_t, kPcmBytesPerPair> pcm) {
        ++decoded.pairs;
        decoded.pcm.insert(decoded.pcm.end(), pcm.begin(), pcm.end());
        return true;
      });
  return decoded;
}

TEST(TrackRewrite, DecodesToExactlyTheMusicWhateverItAndTheOldEndAre) {
  const DecoderHistory start{{1'200.0, -800.0}, {30.0, 4.0}};
  for (const OldEnd end : {OldEnd::EqualPadding, OldEnd::Terminator, OldEnd::ZeroFrames}) {
    const Bytes old = old_track(end);
    const TrackSpace space{old, {}, old.size()};
    const TrackEnd old_end = track_end_of(space);
    ASSERT_EQ(kOldContent, old_end.block_content);
    // Equal channels against every old end; the other music against one.
    for (const Music kind : {Music::SameInBoth, Music::Stereo, Music::Silence}) {
      if (kind != Music::SameInBoth && end != OldEnd::EqualPadding) continue;
      for (const std::size_t pairs : {std::size_t{1}, std::size_t{3'000}, kFramesPerHalf, kFramesPerHalf + 3'000}) {
        const std::vector<std::int16_t> samples = music_of(kind, pairs);
        std::size_t read = 0;
        const MusicShape shape{samples.size() / 2, pairs, false};
        const Rewrite rewrite =
            rewrite_track(space, old_end, start, shape,
                          [&](std::span<std::int16_t> into) {
                            std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(read), into.size(), into.begin());
                            read += into.size();
                            return true;
                          },
                          {});
        const std::string what = "end " + std::to_string(static_cast<int>(end)) + ", music " +
                                 std::to_string(static_cast<int>(kind)) + ", " + std::to_string(pairs) + " pairs";
        ASSERT_TRUE(rewrite.problem.empty()) << what << ": " << rewrite.problem;
        EXPECT_EQ(pairs <= kFramesPerHalf ? kStreamBlockSize : 2 * kStreamBlockSize, rewrite.size) << what;
        const std::span<const std::uint8_t> bytes(rewrite.bytes.get(), old.size());
        const Decoded decoded = decode(bytes, rewrite.size, start);
        EXPECT_EQ(pairs, decoded.pairs) << what;
        // The flag bytes of the old frames, but no 7, on every frame of music.
        for (std::size_t i = 0; i < pairs; ++i) {
          const std::size_t left = i / kFramesPerHalf * kStreamBlockSize + i % kFramesPerHalf * kAdpcmFrameSize;
          for (const std::size_t at : {left + kFlagsByte, left + kChannelHalfSize + kFlagsByte}) {
            ASSERT_EQ(old[at] == 7 ? 0 : old[at], bytes[at]) << what << " pair " << i;
          }
        }
        // The old end-of-track frames follow the music in its block, not zero frames
        // (except where the gate, from an equal run it trusted in an earlier block,
        // would take them for content: equal channels in a second block).
        if (end == OldEnd::EqualPadding && (pairs < kFramesPerHalf || kind == Music::Stereo)) {
          const AdpcmFrame padding = test::plain_frame(99);
          for (std::size_t i = pairs; i % kFramesPerHalf != 0; ++i) {
            const std::size_t left = i / kFramesPerHalf * kStreamBlockSize + i % kFramesPerHalf * kAdpcmFrameSize;
            ASSERT_TRUE(std::equal(padding.begin(), padding.end(), bytes.begin() + static_cast<std::ptrdiff_t>(left)))
                << what << " pair " << i;
          }
        }
        // Close to the music: silence exactly, tones as the encoder does them.
        double signal = 0.0;
        double noise = 0.0;
        for (std::size_t k = 0; k < samples.size(); ++k) {
          const double got = static_cast<std::int16_t>(decoded.pcm[2 * k] | decoded.pcm[2 * k + 1] << 8);
          signal += static_cast<double>(samples[k]) * samples[k];
          noise += (got - samples[k]) * (got - samples[k]);
        }
        if (kind == Music::Silence) {
          EXPECT_EQ(0.0, noise) << what;
        } else if (pairs > 1) {
          EXPECT_GT(10.0 * std::log10(signal / noise), 40.0) << what;
        }
        // Past the new size, the old place holds nothing of the old music.
        EXPECT_TRUE(std::all_of(bytes.begin() + rewrite.size, bytes.end(), [](std::uint8_t b) { return b == 0; }))
            << what;
      }
    }
  }
}

TEST(TrackRewrite, SizesAreWholeBlocksOrTheOldPartialBlock) {
  const struct {
    std::uint32_t old_size;
    std::uint64_t fit;    // pairs the place holds
    std::uint64_t pairs;  // pairs written
    std::uint32_t size;   // the new size
  } cases[] = {
      {2 * kStreamBlockSize, 2 * kFramesPerHalf, 1, kStreamBlockSize},
      {2 * kStreamBlockSize, 2 * kFramesPerHalf, kFramesPerHalf, kStreamBlockSize},
      {2 * kStreamBlockSize, 2 * kFramesPerHalf, kFramesPerHalf + 1, 2 * kStreamBlockSize},
      // A partial block whose right half is cut: its pairs up to the cut.
      {kStreamBlockSize + kChannelHalfSize + 1'600, kFramesPerHalf + 100, kFramesPerHalf + 100,
       kStreamBlockSize + kChannelHalfSize + 1'600},
      {kStreamBlockSize + kChannelHalfSize + 1'600, kFramesPerHalf + 100, 50, kStreamBlockSize},
      // A partial block of only a left half, or less, holds no pairs.
      {kStreamBlockSize + 2'048, kFramesPerHalf, kFramesPerHalf, kStreamBlockSize},
      {kChannelHalfSize, 0, 0, 0},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(row.fit, pairs_that_fit(row.old_size)) << row.old_size;
    if (row.pairs > 0) {
      EXPECT_EQ(row.size, rewritten_size(row.old_size, row.pairs)) << row.old_size << " " << row.pairs;
    }
  }
}

}  // namespace
}  // namespace tavrik
