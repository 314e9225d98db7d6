// The built tool run as a separate process: start-up, the folder change, the
// console and the exit status as a user sees them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/fixtures.h"

namespace tavrik {
namespace {

using test::Block;
using test::Bytes;
using test::run_tool;

constexpr const char* kBanner = "Kestralune ver.0.2 by Mirobe.\n\n";

// A small game: a gated track in a folder, a track of a block and 100 bytes that is
// followed by more data, and a track shorter than a block.
struct SmallGame {
  test::TempDir dir;
  std::string data_path = dir / "TUNE_BK.DS";
  std::string out = dir / "out/";
  Block first = test::known_block(0x12);
  Block second = test::known_block(0x23);
  Block third = test::known_block(0x45);
  Bytes data;

  SmallGame() {
    first.set_equal_pairs(6'000, kFramesPerHalf, 5);
    third.set_pairs(50, kFramesPerHalf, ZeroFrame, ZeroFrame);
    data = test::concat_blocks({first, second, third});
    test::write_file(data_path, data);
    test::write_file(dir / "KOVA_318.42", test::build_catalogue({{"bgm\\title.bin", 0, 409'600},
                                                                  {"x.y.z", 409'600, 409'700},
                                                                  {"short.bin", 2 * 409'600, 1'000}}));
    std::filesystem::create_directories(out + "bgm");
  }

  Bytes slice(std::size_t from, std::size_t count) const {
    return Bytes(data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(from + count));
  }
};

Bytes interleave(const Block& block, std::size_t used) {
  Bytes out;
  for (std::size_t i = 0; i < used; ++i) {
    out.insert(out.end(), block.bytes.begin() + 16 * i, block.bytes.begin() + 16 * i + 16);
    out.insert(out.end(), block.bytes.begin() + kChannelHalfSize + 16 * i,
               block.bytes.begin() + kChannelHalfSize + 16 * i + 16);
  }
  return out;
}

Bytes append(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Tool, UsageTextAndItsStatus) {
  for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"/d"}, {"/x", "TUNE_BK.DS"}}) {
    const auto result = run_tool(arguments);
    EXPECT_EQ(26, result.status);
    EXPECT_EQ(0u, result.output.find(std::string(kBanner) + "Usage : tavrik [/e] [/d] <file_name> [dest_path]\n"));
  }
}

TEST(Tool, ListsAGame) {
  const SmallGame game;
  const auto result = run_tool({"-l", game.data_path});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(std::string(kBanner) +
                "FileName                              Size    Address\n"
                "------------------------------ ----------- ----------\n"
                "bgm\\title.bin                      409,600 0x00000000\n"
                "x.y.z                              409,700 0x00064000\n"
                "short.bin                            1,000 0x000C8000\n"
                "------------------------------ ----------- ----------\n"
                "Total 3 Files 820,300 Bytes\n",
            result.output);
}

TEST(Tool, OpenFailureStatusIsTheLineLength) {
  // A relative path resolves against the tool's own folder, not the caller's.
  const SmallGame game;
  std::filesystem::current_path(game.dir.path());
  const auto relative = run_tool({"TUNE_BK.DS"});
  const std::string line = "error : can't open file. (KOVA_318.42)\n";
  EXPECT_EQ(std::string(kBanner) + line, relative.output);
  EXPECT_EQ(static_cast<int>(line.size()), relative.status);
  std::filesystem::current_path("/");
}

TEST(Tool, WritesEveryModeExactly) {
  const SmallGame game;
  {
    const auto result = run_tool({game.data_path, game.out});
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(std::string(kBanner) + "extract to " + game.out + "\n" + "extracting bgm\\title.bin (409,600 bytes).\n" +
                  "extracting x.y.z (409,700 bytes).\n" + "extracting short.bin (1,000 bytes).\n",
              result.output);
    EXPECT_EQ(interleave(game.first, 6'000), test::read_file(game.out + "bgm/title.bin"));
    EXPECT_EQ(append(interleave(game.second, 12'800), interleave(game.third, 50)), test::read_file(game.out + "x.y.z"));
    EXPECT_EQ(interleave(game.third, 50), test::read_file(game.out + "short.bin"));
  }
  {
    const auto result = run_tool({"/e", game.data_path, game.out});
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(std::string(kBanner) + "extract to " + game.out + "\n" + "extracting bgm\\title.bin (409,600 bytes).\n" +
                  "extracting x.y.z (409,700 bytes).\n" + "extracting short.bin (1,000 bytes).\n",
              result.output);
    EXPECT_EQ(game.slice(0, 409'600), test::read_file(game.out + "bgm/title.bin"));
    EXPECT_EQ(game.slice(409'600, 409'700), test::read_file(game.out + "x.y.z"));
    EXPECT_EQ(game.slice(819'200, 1'000), test::read_file(game.out + "short.bin"));
  }
  {
    const auto result = run_tool({"-D", game.data_path, game.out});
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(std::string(kBanner) + "decode to " + game.out + "\n" + "decodeing bgm\\title.bin (1,433,644 bytes).\n" +
                  "decodeing x.y.z (1,433,980 bytes)..\n" + "decodeing short.bin (3,516 bytes)\n",
              result.output);
    Bytes title(44);
    for (std::size_t i = 0; i < 6'000; ++i) title = append(title, test::scale_one_pcm(game.first, i));
    const Bytes written = test::read_file(game.out + "title.wav");
    ASSERT_EQ(title.size(), written.size());
    EXPECT_TRUE(std::equal(title.begin() + 44, title.end(), written.begin() + 44));
    EXPECT_EQ(44u + 12'800 * 112, test::read_file(game.out + "x.y.wav").size());
    EXPECT_EQ(44u, test::read_file(game.out + "short.wav").size());
  }
}

// A write that fails part way (a file size limit here) removes the incomplete file,
// reports it, leaves the next track to be written, and fails the run.
TEST(Tool, FailedWriteRemovesTheFileAndFailsTheRun) {
  const SmallGame game;
  const struct {
    std::vector<std::string> arguments;
    std::uint64_t limit;
    std::string first_line;
    const char* removed;
    const char* kept;
  } cases[] = {
      {{game.data_path, game.out}, 300'000,
       "extracting x.y.z (409,700 bytes)error : can't write file. (" + game.out + "x.y.z)\n\n", "x.y.z",
       "short.bin"},
      {{"-e", game.data_path, game.out}, 300'000,
       "extracting bgm\\title.bin (409,600 bytes)error : can't write file. (" + game.out + "bgm\\title.bin)\n\n",
       "bgm/title.bin", "short.bin"},
      // The WAV buffer goes out in units of 1,048,578 bytes after the 44-byte header.
      {{"-d", game.data_path, game.out}, 44 + 1'048'578,
       "decodeing x.y.z (1,433,980 bytes).\nerror : can't write file. (" + game.out + "x.y.wav)\n", "x.y.wav",
       "short.wav"},
      {{"-d", game.data_path, game.out}, 44 + 1'048'577,
       "decodeing x.y.z (1,433,980 bytes)\nerror : can't write file. (" + game.out + "x.y.wav)\n", "x.y.wav",
       "short.wav"},
  };
  for (const auto& c : cases) {
    test::RunOptions options;
    options.file_size_limit = c.limit;
    const auto result = run_tool(c.arguments, options);
    EXPECT_EQ(1, result.status) << c.arguments[0];
    EXPECT_NE(std::string::npos, result.output.find(c.first_line)) << result.output;
    EXPECT_FALSE(test::file_exists(game.out + c.removed)) << c.arguments[0];
    EXPECT_TRUE(test::file_exists(game.out + c.kept)) << c.arguments[0];
  }
}

TEST(Tool, ReadOnlyOutputFolderIsACreateError) {
  const SmallGame game;
  chmod(game.out.c_str(), 0555);
  test::RunOptions options;
  options.as_nobody = true;
  const auto result = run_tool({"-e", game.data_path, game.out}, options);
  EXPECT_EQ(1, result.status);
  EXPECT_NE(std::string::npos, result.output.find("extracting short.bin (1,000 bytes)error : can't create file. (" + game.out +
                                                  "short.bin)\n\n"));
  EXPECT_FALSE(test::file_exists(game.out + "short.bin"));
}

}  // namespace
}  // namespace tavrik
