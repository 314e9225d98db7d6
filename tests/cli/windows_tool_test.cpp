// tavrik.exe as a Windows user meets it: drive letters and backslashes, the '/'
// options, CR LF on the console with binary-exact files, the program's folder made
// current, and the exit statuses.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/wide_text_windows.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace tavrik {
namespace {

using test::Bytes;
using test::run_tool;
using test::SmallGame;

// The console's text mode writes every "\n" as CR LF.
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

const std::string kBanner = "Kestralune ver.0.2 by Mirobe.\n\n";

TEST(WindowsTool, UsageIsTheShiftJisTextWithCrLf) {
  const auto result = run_tool({});
  EXPECT_EQ(26, result.status);
  // clang-format off
  EXPECT_EQ(crlf(kBanner +
                 "Usage : tavrik [/e] [/d] <file_name> [dest_path]\n"
                 "  file_name   TUNE_BK.DS\x82\xCC\x8F\xEA\x8F\x8A.\n"
                 "  dest_path   \x8F" "o\x97\xCD\x90\xE6.\n"
                 "  /e          \x83t\x83@\x83" "C\x83\x8B\x82\xF0\x96\xA2\x89\xC1\x8D" "H\x82\xCC\x82\xDC\x82\xDC\x90\xD8"
                 "\x82\xE8\x8F" "o\x82\xB5\x82\xDC\x82\xB7.\n"
                 "  /d          \x83t\x83@\x83" "C\x83\x8B\x82\xF0wav\x82\xC9\x95\xCF\x8A\xB7\x82\xB5\x82\xC4\x90\xD8"
                 "\x82\xE8\x8F" "o\x82\xB5\x82\xDC\x82\xB7.\n"
                 "  /?          \x82\xB1\x82\xEA\x82\xF0\x95\x5C\x8E\xA6.\n"),
            result.output);
  // clang-format on
}

// --help alone prints the English help, with Windows paths in its examples;
// "/?" keeps the usage text (above).
TEST(WindowsTool, HelpIsInEnglish) {
  const auto result = run_tool({"--help"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(0u, result.output.find(crlf("Usage: tavrik [-e | -d | -l] FILE_NAME [DEST_PATH]")));
  EXPECT_NE(std::string::npos, result.output.find(crlf("  tavrik /d C:\\games\\game.iso C:\\music\n")));
  EXPECT_EQ(std::string::npos, result.output.find("~/"));
  EXPECT_EQ(26, run_tool({"--help", "TUNE_BK.DS"}).status);
}

TEST(WindowsTool, SlashAndDashOptionsInEveryForm) {
  const SmallGame game;
  const struct {
    const char* option;
    const char* expected;  // the start of what follows the banner
  } cases[] = {
      {"/l", "FileName"},    {"/L", "FileName"},        {"-l", "FileName"},    {"/list", "FileName"},
      {"/e", "extract to "}, {"/E", "extract to "},     {"-e", "extract to "}, {"/d", "decode to "},
      {"/D", "decode to "},  {"/Decode", "decode to "}, {"-d", "decode to "},  {"/?", "Usage : "},
      {"/x", "Usage : "},    {"/", "Usage : "},         {"-", "Usage : "},
  };
  for (const auto& c : cases) {
    const auto result = run_tool({c.option, game.data_path, game.out});
    EXPECT_EQ(0u, result.output.find(crlf(kBanner) + c.expected)) << c.option << "\n" << result.output;
    EXPECT_EQ(std::string(c.expected) == "Usage : " ? 26 : 0, result.status) << c.option;
  }
}

// Only the backslash separates folders: a path with slashes only has no folder
// part, so the catalogue is looked for in the program's folder.
TEST(WindowsTool, SlashOnlyPathLooksForTheCatalogueInTheProgramFolder) {
  const SmallGame game;
  std::string slashed = game.data_path;
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  const auto result = run_tool({"/l", slashed});
  const std::string line = "error : can't open file. (KOVA_318.42)\n";
  EXPECT_EQ(crlf(kBanner + line), result.output);
  EXPECT_EQ(static_cast<int>(line.size()), result.status);  // the "\n" counts once
}

TEST(WindowsTool, RelativePathsResolveAgainstTheProgramFolder) {
  const std::filesystem::path program_folder = std::filesystem::path(test::tool_path()).parent_path();
  const std::string folder = "tavrik-relative-game";
  const SmallGame game;
  std::filesystem::remove_all(program_folder / folder);
  std::filesystem::create_directories(program_folder / folder / "out" / "bgm");
  std::filesystem::copy_file(game.data_path, program_folder / folder / "TUNE_BK.DS");
  std::filesystem::copy_file(game.catalogue_path, program_folder / folder / "KOVA_318.42");

  const auto result = run_tool({"/e", folder + "\\TUNE_BK.DS", folder + "\\out"});
  EXPECT_EQ(0, result.status) << result.output;
  EXPECT_EQ(0u, result.output.find(crlf(kBanner + "extract to " + folder + "\\out\\\n")));
  EXPECT_EQ(game.slice(819'200, 1'000), test::read_file((program_folder / folder / "out" / "short.bin").string()));
  std::filesystem::remove_all(program_folder / folder);
}

// The same file under another case, or its earlier version, are the tool's concern
// as on POSIX: inputs are never outputs, and a failed run keeps earlier files.
TEST(WindowsTool, InputsAreNeverOutputsAndNoTemporaryFileStays) {
  const SmallGame game;
  test::write_file(game.catalogue_path,
                   test::build_catalogue({{"tune_bk.ds", 0, 409'600}, {"after.bin", 409'600, 100}}));
  const Bytes before = test::read_file(game.data_path);
  const std::string folder = game.dir.path() + "\\";
  const auto result = run_tool({"/e", game.data_path, folder});
  EXPECT_EQ(1, result.status);
  EXPECT_NE(std::string::npos,
            result.output.find(
                crlf("extracting tune_bk.ds (409,600 bytes)error : unsafe file name. (" + folder + "tune_bk.ds)\n")))
      << result.output;
  EXPECT_EQ(before, test::read_file(game.data_path));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(game.dir.path())) {
    EXPECT_NE('.', entry.path().filename().string().front()) << entry.path();
  }
}

// A replace as a Windows user makes one: decode, edit a WAV, put it back, decode
// again; the edited track changes, the others decode as before.
TEST(WindowsTool, PutsAnEditedWavBack) {
  const SmallGame game;
  const std::string wavs = game.dir / "wavs";
  const std::string again = game.dir / "again";
  ASSERT_EQ(0, run_tool({"/d", game.data_path, wavs}).status);
  Bytes title = test::read_file(wavs + "\\title.wav");
  for (std::size_t at = 44; at + 1 < title.size(); at += 2) {
    const auto sample = static_cast<std::int16_t>(title[at] | title[at + 1] << 8);
    const auto quieter = static_cast<std::uint16_t>(sample / 2);
    title[at] = static_cast<std::uint8_t>(quieter);
    title[at + 1] = static_cast<std::uint8_t>(quieter >> 8);
  }
  test::write_file(wavs + "\\title.wav", title);
  const auto result = run_tool({"/r", game.data_path, wavs});
  EXPECT_EQ(0, result.status) << result.output;
  EXPECT_NE(std::string::npos, result.output.find(crlf("replacing bgm\\title.bin (409,600 bytes)."))) << result.output;
  EXPECT_NE(std::string::npos, result.output.find(crlf("keeping short.bin (its WAV is what -d makes of it)\n")));
  EXPECT_FALSE(test::file_exists(game.data_path + ".tavrik-undo"));
  ASSERT_EQ(0, run_tool({"/d", game.data_path, again}).status);
  EXPECT_NE(test::read_file(wavs + "\\title.wav"), test::read_file(again + "\\title.wav"));
  EXPECT_EQ(test::read_file(wavs + "\\short.wav"), test::read_file(again + "\\short.wav"));
  EXPECT_EQ(test::read_file(wavs + "\\x.y.wav"), test::read_file(again + "\\x.y.wav"));
}

// --json and --track as on Linux: a JSON document alone on standard output, naming
// the outputs as Windows writes them; a chosen track decoded to the bytes of a full
// run, to a folder or, in binary, to standard output.
TEST(WindowsTool, JsonListingAndChosenTracks) {
  const SmallGame game;
  const auto json = run_tool({"--json", game.data_path});
  EXPECT_EQ(0, json.status);
  EXPECT_EQ(0u, json.output.find("{\r\n  \"archive\": "));
  for (const char* field : {"\"name\": \"bgm\\\\title.bin\"", "\"interleave\": \"bgm\\\\title.bin\"",
                            "\"decode\": \"x.y.wav\"", "\"past_end\": false"}) {
    EXPECT_NE(std::string::npos, json.output.find(field)) << field << "\n" << json.output;
  }
  const std::string full = game.dir / "full";
  const std::string chosen = game.dir / "chosen";
  ASSERT_EQ(0, run_tool({"/d", game.data_path, full}).status);
  ASSERT_EQ(0, run_tool({"/d", "--track", "x.y.*", game.data_path, chosen}).status);
  EXPECT_EQ(test::read_file(full + "\\x.y.wav"), test::read_file(chosen + "\\x.y.wav"));
  EXPECT_FALSE(test::file_exists(chosen + "\\title.wav"));
  const auto piped = run_tool({"/d", game.data_path, "-", "--track", "2"});
  EXPECT_EQ(0, piped.status);
  const Bytes wav = test::read_file(full + "\\x.y.wav");
  EXPECT_EQ(std::string(wav.begin(), wav.end()), piped.output);
}

// Any name the system holds reaches the tool; the console shows it in the ANSI code
// page, with '?' for each character the page lacks, as it always has.
TEST(WindowsTool, NamesOutsideTheCodePageReachTheTool) {
  const SmallGame game;
  const std::string missing = game.dir / "\xE9\x9F\xB3\xE6\xA5\xBD\\TUNE_BK.DS";  // a folder named 音楽
  const std::string line = "error : can't open file. (" + game.dir / "??\\TUNE_BK.DS)\n";
  const auto result = run_tool({"/l", missing});
  EXPECT_EQ(crlf(kBanner + line), result.output);
  EXPECT_EQ(static_cast<int>(line.size()), result.status);
}

// Track names are the game's bytes in its system's ANSI code page: a Shift-JIS name
// is read through the code page, as any program of the game's time reads it.
TEST(WindowsTool, TrackNamesArriveThroughTheAnsiCodePage) {
  const SmallGame game;
  test::write_file(game.catalogue_path, test::build_catalogue({{"\x89\xB9\x8A\x79.bin", 0, 1'000}}));
  std::wstring expected;
  switch (GetACP()) {
    case 932: expected = L"\u97F3\u697D.bin"; break;          // the name as its makers read it
    case 1252: expected = L"\u2030\u00B9\u0160y.bin"; break;  // a Western system's reading
    default: GTEST_SKIP() << "no reading known for code page " << GetACP();
  }
  const auto result = run_tool({"/e", game.data_path, game.out});
  EXPECT_EQ(0, result.status) << result.output;
  std::ifstream written(std::filesystem::path(platform::utf16_from_utf8(game.out) + expected), std::ios::binary);
  EXPECT_EQ(game.slice(0, 1'000), Bytes(std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()));
}

// A relative data path is taken from the program's folder, also where the two make
// a path past what the system's plain calls take (the program itself must still be
// started from a shorter one).
TEST(WindowsTool, LongRelativePathsFromTheProgramFolder) {
  const SmallGame game;
  const std::string folder = game.dir / (std::string(100, 'p') + "\\" + std::string(60, 'q'));
  const std::string games = std::string(90, 'r');
  // The test's own calls take the long form, which any length fits.
  const std::filesystem::path long_folder(L"\\\\?\\" + platform::utf16_from_utf8(folder));
  std::filesystem::create_directories(long_folder / games);
  std::filesystem::copy_file(std::filesystem::path(test::tool_path()), long_folder / "tavrik.exe");
  std::filesystem::copy_file(game.data_path, long_folder / games / "TUNE_BK.DS");
  std::filesystem::copy_file(game.catalogue_path, long_folder / games / "KOVA_318.42");
  ASSERT_GT(folder.size() + games.size() + 12, 260u);
  test::RunOptions options;
  options.program = folder + "\\tavrik.exe";
  const auto result = run_tool({"/l", games + "\\TUNE_BK.DS"}, options);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(crlf(kBanner + SmallGame::listing()), result.output);
  // One by one: the library's recursive walk does not take the long form.
  for (const std::filesystem::path& made :
       {long_folder / games / "TUNE_BK.DS", long_folder / games / "KOVA_318.42", long_folder / games,
        long_folder / "tavrik.exe", long_folder, long_folder.parent_path()}) {
    std::filesystem::remove(made);
  }
}

}  // namespace
}  // namespace tavrik
