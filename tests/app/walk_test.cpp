#include "app/walk.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fixtures.h"

namespace tavrik {
namespace {

using test::CatalogueShape;
using test::CatalogueTrack;

constexpr const char* kRule = "------------------------------ ----------- ----------\n";
constexpr const char* kListHeader =
    "FileName                              Size    Address\n"
    "------------------------------ ----------- ----------\n";

// A game folder with a catalogue and a data file, walked in-process.
struct Game {
  test::TempDir dir;
  std::string data_path = dir / "TUNE_BK.DS";
  std::string catalogue_path = dir / "KOVA_318.42";

  // Without data of its own, the data file holds every track (sparse, of zeros).
  explicit Game(const std::vector<CatalogueTrack>& tracks, const CatalogueShape& shape = {},
                std::optional<test::Bytes> data = std::nullopt) {
    test::write_file(catalogue_path, test::build_catalogue(tracks, shape));
    test::write_file(data_path, data.value_or(test::Bytes(16)));
    if (data) return;
    std::uint64_t end = 16;
    for (const auto& track : tracks) end = std::max(end, std::uint64_t{track.data_offset} + track.size);
    std::filesystem::resize_file(data_path, end);
  }

  std::pair<int, std::string> run(RunMode mode, const std::string& output_folder = "") const {
    test::ConsoleCapture console;
    const int result = run_catalogue(data_path, output_folder, mode);
    return {result, console.text()};
  }
};

TEST(Walk, ListsTracksInColumns) {
  const Game game({{"bgm\\title.bin", 0, 409'600},
                   {"a_track_name_longer_than_thirty_bytes.bin", 0x1234ABCD, 4'294'967'295u},
                   {"x.y.z", 0x800, 7}});
  const auto [result, output] = game.run(RunMode::List);
  EXPECT_EQ(0, result);
  EXPECT_EQ(std::string(kListHeader) +
                "bgm\\title.bin                      409,600 0x00000000\n"
                "a_track_name_longer_than_thirty_bytes.bin 4,294,967,295 0x1234ABCD\n"
                "x.y.z                                    7 0x00000800\n" +
                kRule + "Total 3 Files 4,295,376,902 Bytes\n",
            output);
}

TEST(Walk, ListsAtMostSixtyEntries) {
  std::vector<CatalogueTrack> tracks;
  for (int i = 0; i < 60; ++i) {
    std::string name = "t";
    name += std::to_string(i);
    tracks.push_back({name, static_cast<std::uint32_t>(i), 1'000});
  }
  const Game game(tracks);
  const auto [result, output] = game.run(RunMode::List);
  EXPECT_EQ(0, result);
  EXPECT_NE(std::string::npos, output.find("t59                                  1,000 0x0000003B\n"));
  EXPECT_NE(std::string::npos, output.find("Total 60 Files 60,000 Bytes\n"));
}

TEST(Walk, PrintsTheModeHeader) {
  const Game game({});  // the first entry has the right id and size 0
  std::string current = std::filesystem::current_path().string();
  const struct {
    RunMode mode;
    const char* folder;
    std::string expected;
  } cases[] = {
      {RunMode::Interleave, "out/", "extract to out/\n"},
      {RunMode::Raw, "out/", "extract to out/\n"},
      {RunMode::Decode, "out/", "decode to out/\n"},
      {RunMode::Decode, "", "decode to " + current + "\n"},
      {RunMode::List, "out/", std::string(kListHeader) + kRule + "Total 0 Files 0 Bytes\n"},
  };
  for (const auto& c : cases) {
    const auto [result, output] = game.run(c.mode, c.folder);
    EXPECT_EQ(0, result);
    EXPECT_EQ(c.expected, output);
  }
}

TEST(Walk, ReportsInputsThatCannotBeOpened) {
  test::TempDir dir;
  {
    // A data file that is not there is named, not the catalogue it would have had.
    test::ConsoleCapture console;
    const std::string expected = "error : can't open file. (" + dir / "TUNE_BK.DS" + ")\n";
    EXPECT_EQ(static_cast<int>(expected.size()), run_catalogue(dir / "TUNE_BK.DS", "", RunMode::Decode));
    EXPECT_EQ(expected, console.text());
  }
  test::write_file(dir / "TUNE_BK.DS", {});
  {
    // The catalogue is looked for first where the data file is there.
    test::ConsoleCapture console;
    const std::string expected = "error : can't open file. (" + dir / "KOVA_318.42" + ")\n";
    EXPECT_EQ(static_cast<int>(expected.size()), run_catalogue(dir / "TUNE_BK.DS", "", RunMode::Decode));
    EXPECT_EQ(expected, console.text());
  }
  std::filesystem::remove(dir / "TUNE_BK.DS");
  test::write_file(dir / "KOVA_318.42", test::build_catalogue({}));
  {
    test::ConsoleCapture console;
    const std::string data_path = dir / "./TUNE_BK.DS";
    const std::string expected = "error : can't open file. (" + data_path + ")\n";
    EXPECT_EQ(static_cast<int>(expected.size()), run_catalogue(data_path, "", RunMode::List));
    EXPECT_EQ(expected, console.text());
  }
}

TEST(Walk, WrongIdIsABrokenHeaderInEveryMode) {
  CatalogueShape shape;
  shape.first_id = 0x00A90001;
  const Game game({{"a.bin", 0, 16}}, shape);
  const std::string broken = "error : file header broken. (" + game.catalogue_path + ")\n";
  const struct {
    RunMode mode;
    std::string expected;
  } cases[] = {
      {RunMode::Interleave, "extract to out/\n" + broken},
      {RunMode::Raw, "extract to out/\n" + broken},
      {RunMode::Decode, "decode to out/\n" + broken},
      {RunMode::List, kListHeader + broken + kRule + "Total 0 Files 0 Bytes\n"},
  };
  for (const auto& c : cases) {
    const auto [result, output] = game.run(c.mode, "out/");
    EXPECT_EQ(1, result);
    EXPECT_EQ(c.expected, output);
  }
}

// The decoder's history runs on from one track into the next: a track that begins
// on a predicting frame starts from where the track before ended.
TEST(Walk, DecoderHistoryCarriesFromTrackToTrack) {
  test::Block first;
  test::Block second;
  for (test::Block* block : {&first, &second}) block->set_pairs(1, kFramesPerHalf, kZeroFrame, kZeroFrame);
  std::vector<std::uint8_t> ends_on_seven(14, 0);
  ends_on_seven[13] = 0x70;
  std::vector<std::uint8_t> ends_on_five(14, 0);
  ends_on_five[13] = 0x50;
  first.set_pair(0, test::make_frame(0, 12, 0, ends_on_seven), test::make_frame(0, 12, 0, ends_on_five));
  // Filter 1 with zero nibbles: each sample is 60/64 of the one before. The flags
  // differ only so that the pair is not an equal one.
  second.set_pair(0, test::make_frame(1, 12, 0), test::make_frame(1, 12, 2));
  const Game game({{"one.bin", 0, 409'600}, {"two.bin", 409'600, 409'600}}, {}, test::concat_blocks({first, second}));
  test::TempDir out;
  ASSERT_EQ(0, game.run(RunMode::Decode, out.path() + "/").first);
  const test::Bytes wav = test::read_file(out / "two.wav");
  ASSERT_EQ(44u + 112, wav.size());
  double left = 7.0;
  double right = 5.0;
  for (std::size_t k = 0; k < 28; ++k) {
    left *= 0.9375;
    right *= 0.9375;
    const std::size_t at = 44 + 4 * k;
    EXPECT_EQ(static_cast<int>(left + 0.5), static_cast<std::int16_t>(wav[at] | wav[at + 1] << 8)) << k;
    EXPECT_EQ(static_cast<int>(right + 0.5), static_cast<std::int16_t>(wav[at + 2] | wav[at + 3] << 8)) << k;
  }
  EXPECT_EQ(7, wav[44]);  // 7 x 60/64 + 0.5 = 7.0625
  EXPECT_EQ(6, wav[48]);
}

TEST(Walk, DecodeAnnouncementIsComputedInSixtyFourBits) {
  const Game game({{"huge.bin", 0, 4'294'967'295u}});
  test::TempDir out;
  const auto [result, output] = game.run(RunMode::Decode, out.path() + "/");
  EXPECT_EQ(1, result);
  EXPECT_EQ("decode to " + out.path() + "/\n" + "decodeing huge.bin (15,032,385,524 bytes)" +
                "\nerror : file too large. (" + out.path() + "/huge.wav)\n",
            output);
  EXPECT_FALSE(test::file_exists(out / "huge.wav"));
}

// A listing notices a short dump: a track that ends past the data file's end gives
// the read error after the totals, and status 1. A whole archive lists as before.
// The track that ends last in the archive decides, wherever it is listed.
TEST(Walk, ListingEndsWithAReadErrorOnAShortDump) {
  const std::vector<CatalogueTrack> in_order = {{"a.bin", 0, 1'000}, {"b.bin", 1'000, 24}};
  const std::vector<CatalogueTrack> last_first = {{"b.bin", 1'000, 24}, {"a.bin", 0, 1'000}};
  const struct {
    std::size_t data_size;
    bool short_dump;
  } cases[] = {{1'024, false}, {1'023, true}, {1'000, true}, {5'000, false}};
  for (const auto& tracks : {in_order, last_first}) {
    for (const auto& c : cases) {
      const Game game(tracks, {}, test::Bytes(c.data_size));
      const auto [result, output] = game.run(RunMode::List);
      const std::string totals = "Total 2 Files 1,024 Bytes\n";
      const std::string error = "error : can't read file. (" + game.data_path + ")\n";
      EXPECT_EQ(c.short_dump ? 1 : 0, result) << c.data_size << " " << tracks.front().name;
      EXPECT_EQ(c.short_dump ? totals + error : totals, output.substr(output.find("Total"))) << c.data_size;
    }
  }
}

}  // namespace
}  // namespace tavrik
