// Bad input and a hostile file system, through the built tool: each fault gives one
// clear line, the right exit status, and nothing corrupt or stray on disk.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/fixtures.h"
#include "support/process.h"

namespace tavrik {
namespace {

using test::Bytes;
using test::SmallGame;

std::uintmax_t size_of(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? static_cast<std::uintmax_t>(-1) : size;
}

void truncate_to(const std::string& path, std::uintmax_t size) { std::filesystem::resize_file(path, size); }

void rewrite_catalogue(const SmallGame& game, const std::vector<test::CatalogueTrack>& tracks,
                       test::CatalogueShape shape = {}) {
  test::write_file(game.catalogue_path, test::build_catalogue(tracks, shape));
}

test::CatalogueShape cut_at(std::uint64_t size) {
  test::CatalogueShape shape;
  shape.file_size = size;
  return shape;
}

constexpr int kLineLength = -1;  // the status is the error line's byte count

struct Fault {
  const char* what;
  // Prepares the game and returns the arguments after the program name.
  std::function<std::vector<std::string>(SmallGame&)> setup;
  std::function<std::string(const SmallGame&)> line;  // the error line, exactly
  int status;
  std::function<bool(const SmallGame&)> on_disk;
  std::optional<std::uint64_t> file_size_limit = std::nullopt;
  bool as_nobody = false;
};

std::vector<Fault> faults() {
  const auto d = [](const SmallGame& g) { return g.data_path; };
  return {
      {"file size limit while interleaving",
       [](SmallGame& g) { return std::vector<std::string>{g.data_path, g.out}; },
       [](const SmallGame& g) { return "extracting x.y.z (409,700 bytes)error : can't write file. (" + g.out + "x.y.z)\n\n"; },
       1,
       [](const SmallGame& g) {
         return !test::file_exists(g.out + "x.y.z") && size_of(g.out + "short.bin") == 1'600 &&
                size_of(g.out + "bgm/title.bin") == 192'000;
       },
       300'000},
      {"file size limit while copying",
       [](SmallGame& g) { return std::vector<std::string>{"/e", g.data_path, g.out}; },
       [](const SmallGame& g) {
         return "extracting bgm\\title.bin (409,600 bytes)error : can't write file. (" + g.out + "bgm\\title.bin)\n\n";
       },
       1, [](const SmallGame& g) { return !test::file_exists(g.out + "bgm/title.bin") && size_of(g.out + "short.bin") == 1'000; },
       300'000},
      {"file size limit at the first WAV write",
       [](SmallGame& g) { return std::vector<std::string>{"-d", g.data_path, g.out}; },
       [](const SmallGame& g) { return "decodeing x.y.z (1,433,980 bytes)\nerror : can't write file. (" + g.out + "x.y.wav)\n"; },
       1,
       [](const SmallGame& g) {
         return !test::file_exists(g.out + "x.y.wav") && size_of(g.out + "title.wav") == 44 + 6'000 * 112 &&
                size_of(g.out + "short.wav") == 44;
       },
       44 + 1'048'577},
      {"file size limit at the last WAV write",
       [](SmallGame& g) { return std::vector<std::string>{"-d", g.data_path, g.out}; },
       [](const SmallGame& g) { return "decodeing x.y.z (1,433,980 bytes).\nerror : can't write file. (" + g.out + "x.y.wav)\n"; },
       1, [](const SmallGame& g) { return !test::file_exists(g.out + "x.y.wav") && test::file_exists(g.out + "short.wav"); },
       44 + 1'048'578},
      {"output folder that does not exist",
       [](SmallGame& g) { return std::vector<std::string>{"-e", g.data_path, g.dir / "nowhere"}; },
       [](const SmallGame& g) { return "extracting short.bin (1,000 bytes)error : can't create file. (" + g.dir / "nowhere/short.bin)\n\n"; },
       1, [](const SmallGame& g) { return !test::file_exists(g.dir / "nowhere"); }},
      {"read-only output folder",
       [](SmallGame& g) {
         chmod(g.out.c_str(), 0555);
         return std::vector<std::string>{"-d", g.data_path, g.out};
       },
       [](const SmallGame& g) { return "decodeing short.bin (3,516 bytes)\nerror : can't create file. (" + g.out + "short.wav)\n"; },
       1, [](const SmallGame& g) { return !test::file_exists(g.out + "title.wav"); }, std::nullopt, true},
      {"output folder that is a file",
       [](SmallGame& g) {
         test::write_file(g.dir / "afile", {1, 2, 3});
         return std::vector<std::string>{"-e", g.data_path, g.dir / "afile"};
       },
       [](const SmallGame& g) { return "extracting short.bin (1,000 bytes)error : can't create file. (" + g.dir / "afile/short.bin)\n\n"; },
       1, [](const SmallGame& g) { return size_of(g.dir / "afile") == 3; }},
      {"data file ending inside a track",
       [](SmallGame& g) {
         truncate_to(g.data_path, 409'600 + 200'000);
         return std::vector<std::string>{"-e", g.data_path, g.out};
       },
       [](const SmallGame& g) { return "extracting x.y.z (409,700 bytes).error : can't read file. (" + g.data_path + ")\n\n"; },
       1,
       [](const SmallGame& g) {
         return test::read_file(g.out + "x.y.z") == g.slice(409'600, 200'000) && size_of(g.out + "short.bin") == 0;
       }},
      {"data file ending inside the last block of a track",
       [](SmallGame& g) {
         truncate_to(g.data_path, 409'600 + 300'000);
         return std::vector<std::string>{g.data_path, g.out};
       },
       [](const SmallGame& g) { return "extracting x.y.z (409,700 bytes).error : can't read file. (" + g.data_path + ")\n\n"; },
       1, [](const SmallGame& g) { return size_of(g.out + "x.y.z") == 409'600; }},
      {"data file ending exactly at a track's end (no fault)",
       [](SmallGame& g) {
         truncate_to(g.data_path, 819'200 + 1'000);
         return std::vector<std::string>{g.data_path, g.out};
       },
       [](const SmallGame&) { return std::string("extracting short.bin (1,000 bytes).\n"); }, 0,
       [](const SmallGame& g) { return size_of(g.out + "short.bin") == 1'600; }},
      {"catalogue ending inside the table",
       [](SmallGame& g) {
         rewrite_catalogue(g, {{"a.bin", 0, 100}}, cut_at(0x162A70 + 10));
         return std::vector<std::string>{"-l", g.data_path};
       },
       [](const SmallGame& g) { return "error : file header broken. (" + g.catalogue_path + ")\n"; }, 1,
       [](const SmallGame&) { return true; }},
      {"catalogue ending inside a name",
       [](SmallGame& g) {
         rewrite_catalogue(g, {{"a-long-name.bin", 0, 100}}, cut_at(0x163100 + 5));
         return std::vector<std::string>{"-e", g.data_path, g.out};
       },
       [](const SmallGame& g) { return "error : file header broken. (" + g.catalogue_path + ")\n"; }, 1,
       [](const SmallGame& g) { return std::filesystem::is_empty(g.out + "bgm"); }},
      {"name without its NUL",
       [](SmallGame& g) {
         rewrite_catalogue(g, {{std::string(1'300, 'n'), 0, 100}});
         return std::vector<std::string>{"-d", g.data_path, g.out};
       },
       [](const SmallGame& g) { return "error : file header broken. (" + g.catalogue_path + ")\n"; }, 1,
       [](const SmallGame&) { return true; }},
      {"name address below 0x200000",
       [](SmallGame& g) {
         test::CatalogueShape shape;
         shape.name_address_of_first = 0x100;
         rewrite_catalogue(g, {{"a.bin", 0, 100}}, shape);
         return std::vector<std::string>{"-l", g.data_path};
       },
       [](const SmallGame& g) { return "error : file header broken. (" + g.catalogue_path + ")\n"; }, 1,
       [](const SmallGame&) { return true; }},
      {"data offset beyond the data file",
       [](SmallGame& g) {
         rewrite_catalogue(g, {{"far.bin", 0x7FFF'FFF0, 409'600}});
         return std::vector<std::string>{"-d", g.data_path, g.out};
       },
       [](const SmallGame& g) { return "decodeing far.bin (1,433,644 bytes)\nerror : can't read file. (" + g.data_path + ")\n"; },
       1,
       [](const SmallGame& g) {
         const Bytes wav = test::read_file(g.out + "far.wav");
         return wav.size() == 44 && wav[4] == 36 && wav[40] == 0;
       }},
      {"size 0xFFFFFFFF when decoding",
       [](SmallGame& g) {
         rewrite_catalogue(g, {{"huge.bin", 0, 0xFFFF'FFFF}});
         return std::vector<std::string>{"-d", g.data_path, g.out};
       },
       [](const SmallGame& g) { return "decodeing huge.bin (15,032,385,524 bytes)\nerror : file too large. (" + g.out + "huge.wav)\n"; },
       1, [](const SmallGame& g) { return !test::file_exists(g.out + "huge.wav"); }},
      {"size 0xFFFFFFFF when interleaving",
       [](SmallGame& g) {
         rewrite_catalogue(g, {{"huge.bin", 0, 0xFFFF'FFFF}});
         return std::vector<std::string>{g.data_path, g.out};
       },
       [](const SmallGame& g) { return "extracting huge.bin (4,294,967,295 bytes).error : can't read file. (" + g.data_path + ")\n\n"; },
       1, [](const SmallGame& g) { return size_of(g.out + "huge.bin") == 32 * (6'000 + 12'800 + 50); }},
      {"track name leaving the output folder",
       [](SmallGame& g) {
         rewrite_catalogue(g, {{"..\\evil.bin", 0, 100}});
         return std::vector<std::string>{"-e", g.data_path, g.out};
       },
       [](const SmallGame& g) { return "extracting ..\\evil.bin (100 bytes)error : unsafe file name. (" + g.out + "..\\evil.bin)\n\n"; },
       1, [](const SmallGame& g) { return !test::file_exists(g.dir / "evil.bin"); }},
      {"data file that is a folder",
       [](SmallGame& g) {
         std::filesystem::remove(g.data_path);
         std::filesystem::create_directory(g.data_path);
         return std::vector<std::string>{"-l", g.data_path};
       },
       [d](const SmallGame& g) { return "error : can't open file. (" + d(g) + ")\n"; }, kLineLength,
       [](const SmallGame&) { return true; }},
      {"catalogue that is a folder",
       [](SmallGame& g) {
         std::filesystem::remove(g.catalogue_path);
         std::filesystem::create_directory(g.catalogue_path);
         return std::vector<std::string>{"-l", g.data_path};
       },
       [](const SmallGame& g) { return "error : can't open file. (" + g.catalogue_path + ")\n"; }, kLineLength,
       [](const SmallGame&) { return true; }},
      {"unreadable data file",
       [](SmallGame& g) {
         chmod(g.data_path.c_str(), 0);
         return std::vector<std::string>{"-d", g.data_path, g.out};
       },
       [d](const SmallGame& g) { return "error : can't open file. (" + d(g) + ")\n"; }, kLineLength,
       [](const SmallGame& g) { return std::filesystem::is_empty(g.out + "bgm"); }, std::nullopt, true},
      {"unreadable catalogue",
       [](SmallGame& g) {
         chmod(g.catalogue_path.c_str(), 0);
         return std::vector<std::string>{"-e", g.data_path, g.out};
       },
       [](const SmallGame& g) { return "error : can't open file. (" + g.catalogue_path + ")\n"; }, kLineLength,
       [](const SmallGame&) { return true; }, std::nullopt, true},
  };
}

TEST(Faults, EachGivesItsLineStatusAndFiles) {
  for (const Fault& fault : faults()) {
    SmallGame game;
    const std::vector<std::string> arguments = fault.setup(game);
    test::RunOptions options;
    options.file_size_limit = fault.file_size_limit;
    options.as_nobody = fault.as_nobody;
    const test::RunResult result = test::run_tool(arguments, options);
    const std::string line = fault.line(game);
    EXPECT_NE(std::string::npos, result.output.find(line)) << fault.what << "\n" << result.output;
    EXPECT_EQ(fault.status == kLineLength ? static_cast<int>(line.size()) : fault.status, result.status) << fault.what;
    EXPECT_TRUE(fault.on_disk(game)) << fault.what;
  }
}

// Filters without a row in the table and shifts past 12 reach every writer as any
// other frame: copied unchanged, and decoded as filter 0 with the shift taken
// modulo 32 on 32 bits.
TEST(Faults, OddFiltersAndShiftsInEveryMode) {
  test::Block block;
  for (std::size_t i = 0; i < kFramesPerHalf; ++i) {
    const unsigned filter = 5 + i % 11;
    const unsigned shift = 13 + i % 3;
    const auto byte = static_cast<std::uint8_t>(i * 37 + 1);
    block.set_pair(i, test::make_frame(filter, shift, 0, {byte, 0x8F, 0x21}),
                   test::make_frame(filter, (shift + 1) % 16, 0, {0x71, byte}));
  }
  // The first pair of filter 0 clears the history, as real streams begin.
  block.set_pair(0, SilentFrameA, SilentFrameB);
  test::TempDir dir;
  test::write_file(dir / "TUNE_BK.DS", block.bytes);
  test::write_file(dir / "KOVA_318.42", test::build_catalogue({{"odd.bin", 0, 409'600}}));
  const std::string out = dir.path() + "/";

  for (const char* mode : {"-e", "-x", "-d"}) {
    const auto result = test::run_tool(std::string(mode) == "-x" ? std::vector<std::string>{dir / "TUNE_BK.DS", out}
                                                                : std::vector<std::string>{mode, dir / "TUNE_BK.DS", out});
    EXPECT_EQ(0, result.status) << mode << result.output;
  }
  EXPECT_EQ(test::interleave(block, kFramesPerHalf), test::read_file(dir / "odd.bin"));  // written after the copy
  const Bytes wav = test::read_file(dir / "odd.wav");
  ASSERT_EQ(44u + 12'800 * 112, wav.size());
  auto expected_sample = [](const std::uint8_t* frame, std::size_t k) {
    const unsigned shift = frame[0] & 15;
    const int nibble = (frame[2 + k / 2] >> (4 * (k % 2))) & 15;
    const auto x = static_cast<std::int32_t>(static_cast<std::uint32_t>(nibble >= 8 ? nibble - 16 : nibble)
                                             << ((12u - shift) & 31u));
    const std::int64_t truncated = x >= 0 ? x : static_cast<std::int64_t>(x) + 1;  // x + 0.5 toward zero
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(truncated & 0xFFFF));
  };
  for (std::size_t i = 1; i < kFramesPerHalf; i += 97) {
    for (std::size_t k = 0; k < 28; ++k) {
      const std::size_t at = 44 + 112 * i + 4 * k;
      EXPECT_EQ(expected_sample(block.bytes.data() + 16 * i, k), static_cast<std::int16_t>(wav[at] | wav[at + 1] << 8));
      EXPECT_EQ(expected_sample(block.bytes.data() + kChannelHalfSize + 16 * i, k),
                static_cast<std::int16_t>(wav[at + 2] | wav[at + 3] << 8));
    }
  }
}

}  // namespace
}  // namespace tavrik
