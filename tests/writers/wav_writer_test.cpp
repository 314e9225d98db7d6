#include <gtest/gtest.h>

#include "platform/paths.h"
#include "stream/adpcm_decoder.h"
#include "support/fixtures.h"
#include "util/little_endian.h"
#include "writers/writers.h"

namespace tavrik {
namespace {

using test::Block;
using test::Bytes;
using test::concat_blocks;
using test::make_frame;

std::uint32_t u32_at(const Bytes& bytes, std::size_t at) { return read_u32le(bytes.data() + at); }

std::int16_t sample_at(const Bytes& bytes, std::size_t at) { return read_s16le(bytes.data() + at); }

using test::known_block;

Bytes known_pcm(std::size_t i) { return test::scale_one_pcm(known_block(), i); }

struct WavRun {
  test::TrackOutcome outcome;
  std::string console;
  Bytes file;
  std::string data_path;
};

WavRun decode(const Bytes& data_bytes, std::uint32_t size, const std::string& name = "track.bin",
              unsigned threads = 1) {
  test::DataFixture fixture(data_bytes, threads);
  test::ConsoleCapture console;
  DecoderHistory history;
  const test::TrackOutcome outcome = test::decode_to_wav(fixture, {name, 0, size}, history);
  return {outcome, console.text(), test::read_file(wav_output_path(fixture.out(), name)), fixture.data.path};
}

TEST(WavWriter, DecodesAWholeBlockWithExactHeaderAndWrites) {
  const WavRun run = decode(concat_blocks({known_block()}), 409'600);
  EXPECT_EQ(test::TrackOutcome::Written, run.outcome);
  EXPECT_EQ("..", run.console);  // one write of 1,048,578 bytes, then the rest
  ASSERT_EQ(1'433'644u, run.file.size());
  EXPECT_EQ(Bytes({'R', 'I', 'F', 'F'}), Bytes(run.file.begin(), run.file.begin() + 4));
  EXPECT_EQ(1'433'636u, u32_at(run.file, 4));
  EXPECT_EQ(1'433'600u, u32_at(run.file, 40));
  EXPECT_EQ(44'100u, u32_at(run.file, 24));
  EXPECT_EQ(176'400u, u32_at(run.file, 28));
  for (std::size_t i : {0u, 1u, 9'362u, 12'799u}) {
    EXPECT_EQ(known_pcm(i), Bytes(run.file.begin() + 44 + 112 * i, run.file.begin() + 44 + 112 * (i + 1))) << i;
  }
}

// A track's WAV is the decoding of exactly the pairs the default mode writes for it,
// whatever its size: the last block is read whole and the gate, its trusted range
// carried, decides what of it counts.
TEST(WavWriter, HoldsTheWholeTrackAsTheDefaultModeWritesIt) {
  Block a = known_block(0x12);
  a.set_equal_pairs(7'000, 7'200, 3);  // a range the gate trusts into the next block
  Block b = known_block(0x34);
  b.set_equal_pairs(3'000, kFramesPerHalf, 5);
  Block c = known_block(0x56);
  c.set_pairs(40, kFramesPerHalf, kZeroFrame, kZeroFrame);
  const Bytes three = concat_blocks({a, b, c});
  const struct {
    const char* what;
    Bytes data;
    std::uint32_t size;
  } cases[] = {
      {"below one block", three, 100'000},
      {"one block", three, 409'600},
      {"one block and a byte", three, 409'601},
      {"two blocks and 100 bytes", three, 819'300},
      {"the archive ending inside the last block", Bytes(three.begin(), three.begin() + 409'600 + 300'000), 409'700},
  };
  for (const auto& c : cases) {
    test::DataFixture fixture(c.data);
    test::ConsoleCapture console;
    const Track track{"track.bin", 0, c.size};
    ASSERT_EQ(test::TrackOutcome::Written, test::extract_interleaved(fixture, track)) << c.what;
    DecoderHistory history;
    ASSERT_EQ(test::TrackOutcome::Written, test::decode_to_wav(fixture, track, history)) << c.what;
    const Bytes interleaved = test::read_file(fixture.out() + "track.bin");
    Bytes expected;
    DecoderHistory fresh;
    for (std::size_t at = 0; at < interleaved.size(); at += 32) {
      std::array<std::uint8_t, kPcmBytesPerPair> pcm;
      decode_frame_pair(FrameView(interleaved.data() + at, 16), FrameView(interleaved.data() + at + 16, 16), pcm,
                        fresh);
      expected.insert(expected.end(), pcm.begin(), pcm.end());
    }
    const Bytes wav = test::read_file(fixture.out() + "track.wav");
    ASSERT_EQ(44 + expected.size(), wav.size()) << c.what;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), wav.begin() + 44)) << c.what;
    EXPECT_EQ(wav.size() - 8, u32_at(wav, 4)) << c.what;
  }
}

// Bytes of the track that cannot be read are an error; what was read is kept.
TEST(WavWriter, DataEndingInsideAShortTrackKeepsWhatWasRead) {
  Bytes data = concat_blocks({known_block()});
  data.resize(1'000);
  const WavRun run = decode(data, 409'599);
  EXPECT_EQ(test::TrackOutcome::Failed, run.outcome);
  EXPECT_EQ(".\nerror : can't read file. (" + run.data_path + ")", run.console);
  // 62 whole left frames and a partly read one, beside zero right frames.
  ASSERT_EQ(44u + 112 * 63, run.file.size());
  EXPECT_EQ(run.file.size() - 44, u32_at(run.file, 40));
}

// A left terminator frame beside an ordinary right one ends its block there; a right
// terminator beside an ordinary left one is decoded as any frame. Pair after pair,
// and in stretches on two threads (both blocks are long enough for them).
TEST(WavWriter, TerminatorEndsOnlyItsBlock) {
  Block first = known_block();
  first.set_pair(5'000, kTerminatorFrame, test::plain_frame(1));
  Block second = known_block();
  second.set_pair(3'000, test::plain_frame(2), kTerminatorFrame);
  second.set_pairs(4'000, kFramesPerHalf, kZeroFrame, kZeroFrame);
  Bytes one_thread;
  for (const unsigned threads : {1u, 2u}) {
    const WavRun run = decode(concat_blocks({first, second}), 2 * 409'600 + 100, "track.bin", threads);
    ASSERT_EQ(44u + 112 * (5'000 + 4'000), run.file.size()) << threads;
    EXPECT_EQ(known_pcm(4'999), Bytes(run.file.begin() + 44 + 112 * 4'999, run.file.begin() + 44 + 112 * 5'000));
    EXPECT_EQ(known_pcm(0), Bytes(run.file.begin() + 44 + 112 * 5'000, run.file.begin() + 44 + 112 * 5'001));
    EXPECT_EQ(known_pcm(3'001), Bytes(run.file.begin() + 44 + 112 * 8'001, run.file.begin() + 44 + 112 * 8'002));
    EXPECT_EQ(run.file.size() - 8, u32_at(run.file, 4));
    EXPECT_EQ(run.file.size() - 44, u32_at(run.file, 40));
    if (threads == 1) one_thread = run.file;
    EXPECT_EQ(one_thread, run.file) << threads;
  }
}

// As in the interleaved writer, block 2 keeps its equal pairs up to 900, where block
// 1's scan found its break: 12,800 + 900 pairs.
TEST(WavWriter, CarriesTheTrustedRangeIntoTheNextBlock) {
  Block a(1), b(2);
  a.set_equal_pairs(700, 900, 3);
  b.set_equal_pairs(100, kFramesPerHalf, 4);
  const WavRun run = decode(concat_blocks({a, b}), 2 * 409'600);
  EXPECT_EQ(test::TrackOutcome::Written, run.outcome);
  EXPECT_EQ(44u + 112 * 13'700, run.file.size());
}

TEST(WavWriter, SkippedRightFrameGivesZeroRightSamples) {
  Block block = known_block();
  block.set_pairs(1, kFramesPerHalf, kZeroFrame, kZeroFrame);
  block.set_pair(0, make_frame(0, 12, 0, {0x21}), make_frame(0, 12, 7, {0x43}));
  const WavRun run = decode(concat_blocks({block}), 409'600);
  ASSERT_EQ(44u + 112, run.file.size());
  EXPECT_EQ(1, sample_at(run.file, 44));
  EXPECT_EQ(0, sample_at(run.file, 46));
  EXPECT_EQ(2, sample_at(run.file, 48));
  EXPECT_EQ(0, sample_at(run.file, 50));
}

// The buffer is written when a sample arrives while it holds 1,048,578 bytes, which
// happens at sample 17 of pair 9,362: 9,362 pairs fit in one final write, 9,363 need two.
TEST(WavWriter, WritesWhenASampleArrivesAtAFullBuffer) {
  for (const auto& [pairs, dots] : {std::pair{9'363u, std::string("..")}, std::pair{9'362u, std::string(".")}}) {
    Block block = known_block();
    block.set_pairs(pairs, kFramesPerHalf, kZeroFrame, kZeroFrame);
    const WavRun run = decode(concat_blocks({block}), 409'600);
    EXPECT_EQ(dots, run.console) << pairs;
    EXPECT_EQ(44u + 112 * pairs, run.file.size());
  }
}

TEST(WavWriter, NamesTheFileAfterTheNamePart) {
  const struct {
    const char* folder;
    const char* name;
    const char* path;
  } cases[] = {
      {"out/", "music\\opening.bin", "out/opening.wav"},
      {"", "a.b.c", "a.b.wav"},
      {"", "x.y\\theme", "theme.wav"},
      {"o/", "plain", "o/plain.wav"},
      {"", ".hidden", ".wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.path, wav_output_path(c.folder, c.name)) << c.name;
  // A slash separates folders only where the system says so.
  EXPECT_EQ(platform::is_separator('/') ? "out/opening.wav" : "out/music/opening.wav",
            wav_output_path("out/", "music/opening.bin"));
}

TEST(WavWriter, RefusesANamePartThatLeavesTheFolder) {
  test::DataFixture fixture(concat_blocks({known_block()}));
  test::ConsoleCapture console;
  DecoderHistory history;
  EXPECT_EQ(test::TrackOutcome::Failed, test::decode_to_wav(fixture, {"bgm\\C:evil.bin", 0, 409'600}, history));
  EXPECT_EQ("\nerror : unsafe file name. (" + fixture.out() + "C:evil.wav)", console.text());
}

TEST(WavWriter, DataEndingInsideTheTrackKeepsWhatWasRead) {
  Bytes data = concat_blocks({known_block(), known_block()});
  data.resize(409'600 + 1'000);  // the second block's left half stops after 62 frames and a half
  const WavRun run = decode(data, 2 * 409'600);
  EXPECT_EQ(test::TrackOutcome::Failed, run.outcome);
  EXPECT_NE(std::string::npos, run.console.find("\nerror : can't read file. ("));
  // Block 2: 62 whole left frames, then a partly read frame that is no pattern, then
  // zero frames, where the gate stops.
  ASSERT_EQ(44u + 112 * (12'800 + 63), run.file.size());
  EXPECT_EQ(run.file.size() - 8, u32_at(run.file, 4));
}

// The largest track whose WAV the header's 32-bit sizes can describe has 2,995
// blocks: 44 + 2,995 × 1,433,600 bytes, less the first 8, is 4,293,632,036. One byte
// more needs a 2,996th block and is refused before any file is made; the largest
// goes on to read (here a data file far shorter than the track, so it ends there).
TEST(WavWriter, RefusesATrackTooLargeForTheHeaderAtTheExactBoundary) {
  constexpr std::uint32_t kLargest = 2'995u * 409'600u;
  const struct {
    std::uint32_t size;
    const char* error;
  } cases[] = {{kLargest, "can't read file."}, {kLargest + 1, "file too large."}};
  for (const auto& c : cases) {
    const WavRun run = decode(Bytes(1'000), c.size);
    EXPECT_EQ(test::TrackOutcome::Failed, run.outcome) << c.size;
    EXPECT_NE(std::string::npos, run.console.find(std::string("\nerror : ") + c.error)) << c.size << run.console;
  }
}

}  // namespace
}  // namespace tavrik
