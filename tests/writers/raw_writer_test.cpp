#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/kernel_copy.h"
#include "support/fixtures.h"
#include "writers/writers.h"

namespace tavrik {
namespace {

using test::Bytes;

Bytes counting_bytes(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

TEST(RawWriter, CopiesInMebibyteChunksAndRestoresThePosition) {
  const Bytes data = counting_bytes(1'048'577 + 300);
  const struct {
    std::uint32_t offset, size;
    const char* dots;
  } cases[] = {{0, 1'048'577, ".."}, {300, 1'048'577, ".."}, {5, 1'048'576, "."}, {17, 100, "."}};
  for (const auto& c : cases) {
    test::DataFixture fixture(data);
    std::fseek(fixture.data.bytes.file(), 123, SEEK_SET);
    test::ConsoleCapture console;
    EXPECT_EQ(test::TrackOutcome::Written, test::extract_raw(fixture, {"x.bin", c.offset, c.size}));
    EXPECT_EQ(c.dots, console.text());
    EXPECT_EQ(123, std::ftell(fixture.data.bytes.file()));
  }
}

TEST(RawWriter, WritesTheTrackBytesUnchanged) {
  const Bytes data = counting_bytes(1'048'577 + 300);
  test::DataFixture fixture(data);
  test::ConsoleCapture console;
  ASSERT_EQ(test::TrackOutcome::Written, test::extract_raw(fixture, {"x.bin", 299, 1'048'577}));
  EXPECT_EQ(Bytes(data.begin() + 299, data.begin() + 299 + 1'048'577), test::read_file(fixture.out() + "x.bin"));
}

TEST(RawWriter, ShortDataGivesAShortCopyAndAReadError) {
  const Bytes data = counting_bytes(1'048'576 + 10);
  test::DataFixture fixture(data);
  test::ConsoleCapture console;
  EXPECT_EQ(test::TrackOutcome::Failed, test::extract_raw(fixture, {"x.bin", 6, 2'000'000}));
  EXPECT_EQ("..error : can't read file. (" + fixture.data.path + ")\n", console.text());
  EXPECT_EQ(Bytes(data.begin() + 6, data.end()), test::read_file(fixture.out() + "x.bin"));
}

// The folders of a track's name are made inside the output folder; a file in the
// way of one is the track's create error.
TEST(RawWriter, MakesTheFoldersOfTheName) {
  test::DataFixture fixture(counting_bytes(100));
  test::ConsoleCapture console;
  EXPECT_EQ(test::TrackOutcome::Written, test::extract_raw(fixture, {"bgm\\deep\\x.bin", 0, 10}));
  EXPECT_EQ(Bytes(counting_bytes(10)), test::read_file(fixture.out() + "bgm/deep/x.bin"));
  test::write_file(fixture.out() + "file", {1});
  EXPECT_EQ(test::TrackOutcome::Failed, test::extract_raw(fixture, {"file\\x.bin", 0, 10}));
  EXPECT_EQ(".error : can't create file. (" + fixture.out() + "file\\x.bin)\n", console.text());
  EXPECT_EQ(Bytes{1}, test::read_file(fixture.out() + "file"));
}

// Where the system refuses the kernel's copy (here by copying nothing before the
// data file's end), at once, at a chunk boundary or in the middle of a chunk, the
// rest goes through a read and a write from where the copy stopped: the same file,
// no byte twice or lost, the same dots, and the rest of the run does without it.
TEST(RawWriter, FallsBackToReadAndWriteWhereTheKernelCopyIsRefused) {
  const Bytes data = counting_bytes(3 * 1'048'576 + 300);
  for (const std::uint64_t refused_after :
       {std::uint64_t{0}, std::uint64_t{1'048'576}, std::uint64_t{1'500'000}, ~std::uint64_t{0}}) {
    test::DataFixture fixture(data);
    test::ConsoleCapture console;
    fixture.copier.refuse_after(refused_after);
    EXPECT_EQ(test::TrackOutcome::Written, test::extract_raw(fixture, {"x.bin", 7, 3 * 1'048'576}));
    EXPECT_EQ(test::TrackOutcome::Written, test::extract_raw(fixture, {"y.bin", 1, 200}));
    EXPECT_EQ("....", console.text()) << refused_after;
    EXPECT_EQ(Bytes(data.begin() + 7, data.begin() + 7 + 3 * 1'048'576), test::read_file(fixture.out() + "x.bin"));
    EXPECT_EQ(Bytes(data.begin() + 1, data.begin() + 201), test::read_file(fixture.out() + "y.bin"));
    // Refused once, the kernel's copy is not asked again in this run.
    if (refused_after != ~std::uint64_t{0}) {
      EXPECT_FALSE(fixture.copier.usable()) << refused_after;
    }
  }
}

#if defined(__linux__)
// A game read from one file system (a mounted disc image) into another: the system
// refuses the kernel's copy between them, and the run reads and writes instead.
TEST(RawWriter, CopiesAcrossFileSystems) {
  const std::string shared_memory = "/dev/shm";
  test::DataFixture fixture({});
  platform::FileIdentity memory;
  platform::FileIdentity disk;
  if (!platform::identity_at(shared_memory, memory) || !platform::identity_at(fixture.dir.path(), disk) ||
      memory.volume == disk.volume) {
    GTEST_SKIP() << "no second file system at " << shared_memory;
  }
  const Bytes data = counting_bytes(1'048'576 + 5'000);
  const std::string data_path = shared_memory + "/tavrik-test-" + std::to_string(getpid()) + ".DS";
  test::write_file(data_path, data);
  platform::FileHandle stream = platform::open_for_reading(data_path);
  std::filesystem::remove(data_path);
  fixture.data.bytes = ByteSource(stream.get());
  fixture.folder = OutputFolder(fixture.out(), fixture.data.bytes.file());
  test::ConsoleCapture console;
  EXPECT_EQ(test::TrackOutcome::Written, test::extract_raw(fixture, {"x.bin", 3, 1'048'576 + 4'000}));
  EXPECT_EQ("..", console.text());
  EXPECT_EQ(Bytes(data.begin() + 3, data.begin() + 3 + 1'048'576 + 4'000), test::read_file(fixture.out() + "x.bin"));
  EXPECT_FALSE(fixture.copier.usable());  // the system did refuse it
}
#endif

}  // namespace
}  // namespace tavrik
