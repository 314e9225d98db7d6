#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "writers/writers.h"

namespace tavrik {
namespace {

using test::Block;
using test::Bytes;
using test::concat_blocks;

using test::interleave;

struct ExtractRun {
  test::TrackOutcome outcome;
  std::string console;
  Bytes file;
};

ExtractRun extract(const Bytes& data_bytes, std::uint32_t offset, std::uint32_t size) {
  test::DataFixture fixture(data_bytes);
  test::ConsoleCapture console;
  const test::TrackOutcome outcome = test::extract_interleaved(fixture, {"track.bin", offset, size});
  return {outcome, console.text(), test::read_file(fixture.out() + "track.bin")};
}

TEST(InterleavedWriter, ThreeOpenBlocksWriteInMebibyteUnits) {
  const Block a(1), b(2), c(3);
  const ExtractRun run = extract(concat_blocks({a, b, c}), 0, 3 * 409'600);
  EXPECT_EQ(test::TrackOutcome::Written, run.outcome);
  EXPECT_EQ("..", run.console);
  Bytes expected = interleave(a, 12'800);
  for (const Block* block : {&b, &c}) {
    const Bytes part = interleave(*block, 12'800);
    expected.insert(expected.end(), part.begin(), part.end());
  }
  EXPECT_EQ(expected, run.file);
}

TEST(InterleavedWriter, OneBlockIsOneWrite) {
  const Block a(1);
  const ExtractRun run = extract(concat_blocks({a}), 0, 409'600);
  EXPECT_EQ(".", run.console);
  EXPECT_EQ(interleave(a, 12'800), run.file);
}

TEST(InterleavedWriter, StopAtTheFirstPairOfEveryBlockGivesAnEmptyFile) {
  Block a(1), b(2);
  a.set_pair(0, kZeroFrame, test::plain_frame(5));
  b.set_pair(0, kZeroFrame, test::plain_frame(6));
  const ExtractRun run = extract(concat_blocks({a, b}), 0, 2 * 409'600);
  EXPECT_EQ(test::TrackOutcome::Written, run.outcome);
  EXPECT_EQ("", run.console);
  EXPECT_TRUE(run.file.empty());
}

// The range the gate trusted in one block stays trusted in the next: block 2's
// equal pairs from 100 on are kept up to 900, where block 1's scan found its break.
TEST(InterleavedWriter, CarriesTheTrustedRangeIntoTheNextBlock) {
  Block a(1), b(2);
  a.set_equal_pairs(700, 900, 3);
  b.set_equal_pairs(100, kFramesPerHalf, 4);
  const ExtractRun run = extract(concat_blocks({a, b}), 0, 2 * 409'600);
  EXPECT_EQ(test::TrackOutcome::Written, run.outcome);
  Bytes expected = interleave(a, 12'800);
  const Bytes second = interleave(b, 900);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(expected, run.file);  // 13,700 pairs
}

// A size one byte past a block reads the whole next block, which only the gate limits.
TEST(InterleavedWriter, ReadsAWholeBlockForTheTrackTail) {
  Block a(1), b(2), c(3);
  a.set_equal_pairs(100, kFramesPerHalf, 9);
  const Bytes data = concat_blocks({c, a, b});
  const ExtractRun run = extract(data, 409'600, 409'601);
  EXPECT_EQ(test::TrackOutcome::Written, run.outcome);
  Bytes expected = interleave(a, 100);
  const Bytes second = interleave(b, 12'800);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(expected, run.file);
}

// The data file may end inside the last block's bytes that lie past the track: that
// is no error. Inside the track it is, and unread bytes read as zero frames.
TEST(InterleavedWriter, DataEndingInsideTheTrackIsAReadError) {
  const Block a(1);
  Bytes data = concat_blocks({a});
  data.resize(1'000);
  {
    const ExtractRun run = extract(data, 0, 1'000);
    EXPECT_EQ(test::TrackOutcome::Written, run.outcome);
    EXPECT_EQ(".", run.console);
  }
  const ExtractRun run = extract(data, 0, 409'600);
  EXPECT_EQ(test::TrackOutcome::Failed, run.outcome);
  EXPECT_EQ(0u, run.console.find(".error : can't read file. ("));
  // 62 whole left frames and a partly read one beside zero right frames.
  Bytes expected = interleave(a, 63);
  for (std::size_t i = 0; i < 63; ++i) std::fill_n(expected.begin() + 32 * i + 16, 16, 0);
  std::fill_n(expected.begin() + 32 * 62 + 8, 8, 0);
  EXPECT_EQ(expected, run.file);
}

// A short read in a later block leaves no byte of the block before in the buffer:
// what was not read is zero, where the gate stops.
TEST(InterleavedWriter, ShortReadInALaterBlockIsZeroFilled) {
  const Block a(1), b(2);
  Bytes data = concat_blocks({a, b});
  data.resize(409'600 + 1'000);
  const ExtractRun run = extract(data, 0, 2 * 409'600);
  EXPECT_EQ(test::TrackOutcome::Failed, run.outcome);
  Bytes expected = interleave(a, 12'800);
  Bytes second = interleave(b, 63);
  for (std::size_t i = 0; i < 63; ++i) std::fill_n(second.begin() + 32 * i + 16, 16, 0);
  std::fill_n(second.begin() + 32 * 62 + 8, 8, 0);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(expected, run.file);
}

}  // namespace
}  // namespace tavrik
