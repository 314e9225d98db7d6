// The built tool run as a separate process: start-up, the folder change, the
// console and the exit status as a user sees them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/fixtures.h"
#include "support/process.h"

namespace tavrik {
namespace {

using test::Bytes;
using test::run_tool;

constexpr const char* kBanner = "Kestralune ver.0.2 by Mirobe.\n\n";

using test::SmallGame;

// The usage text alone on standard output; one English line on standard error
// points at the help.
TEST(Tool, UsageTextAndItsStatus) {
  test::RunOptions options;
  options.capture_errors = true;
  for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"/d"}, {"/x", "TUNE_BK.DS"}}) {
    const auto result = run_tool(arguments, options);
    EXPECT_EQ(26, result.status);
    EXPECT_EQ(0u, result.output.find(std::string(kBanner) + "Usage : tavrik [/e] [/d] <file_name> [dest_path]\n"));
    EXPECT_EQ("For help in English: tavrik --help\n", result.errors);
  }
}

// The usage lines follow the locale, wherever standard output goes (here a pipe):
// UTF-8 where the first of LC_ALL, LC_CTYPE and LANG that is set and not empty
// names UTF-8, installed or not; the Shift-JIS bytes otherwise.
TEST(Tool, UsageTextFollowsTheLocale) {
  const std::string utf8_line = "  /?          \xE3\x81\x93\xE3\x82\x8C\xE3\x82\x92\xE8\xA1\xA8\xE7\xA4\xBA.\n";
  const std::string shift_jis_line = "  /?          \x82\xB1\x82\xEA\x82\xF0\x95\x5C\x8E\xA6.\n";
  const struct {
    std::vector<std::pair<std::string, std::string>> environment;
    bool utf8;
  } cases[] = {
      {{{"LC_ALL", "C.UTF-8"}}, true},
      {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "C.UTF-8"}}, true},
      {{{"LC_ALL", ""}, {"LC_CTYPE", "xx_YY.UTF-8"}, {"LANG", "C"}}, true},      // not installed
      {{{"LC_ALL", "C"}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "C.UTF-8"}}, false},  // LC_ALL wins
      {{{"LC_ALL", "C.UTF-8"}, {"LC_CTYPE", "C"}, {"LANG", "C"}}, true},
      {{{"LC_ALL", ""}, {"LC_CTYPE", "C"}, {"LANG", "C.UTF-8"}}, false},  // LC_CTYPE over LANG
      {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", ""}}, false},
  };
  for (const auto& c : cases) {
    test::RunOptions options;
    options.environment = c.environment;
    const auto result = run_tool({}, options);
    EXPECT_EQ(26, result.status);
    const std::string& last = c.utf8 ? utf8_line : shift_jis_line;
    ASSERT_GE(result.output.size(), last.size());
    EXPECT_EQ(last, result.output.substr(result.output.size() - last.size())) << c.environment.back().second;
  }
}

// "--help" alone: a plain ASCII help on standard output, status 0, no banner.
TEST(Tool, AnswersHelp) {
  const auto result = run_tool({"--help"});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(0u, result.output.find("Usage: tavrik [-e | -d | -l] FILE_NAME [DEST_PATH] [--track SEL]...\n"));
  for (const char* part : {"(none)  interleave", "-e      raw", "-d      decode", "-l      list", "-r      replace",
                           "--track SEL", "--json", "Exit status", "\nSee tavrik(1).\n"}) {
    EXPECT_NE(std::string::npos, result.output.find(part)) << part;
  }
  for (const char c : result.output) EXPECT_TRUE((c >= ' ' && c < 0x7F) || c == '\n') << static_cast<int>(c);
  EXPECT_EQ(26, run_tool({"--help", "TUNE_BK.DS"}).status);  // not alone: an unknown option
}

// A POSIX command answers --version, alone, without the banner.
TEST(Tool, AnswersVersion) {
  const auto result = run_tool({"--version"});
  EXPECT_EQ(std::string("tavrik ") + TAVRIK_VERSION + "\n", result.output);
  EXPECT_EQ(0, result.status);
}

// Relative paths are taken from where the user stands, and without an output
// folder the files go to the current folder, which the header names.
TEST(Tool, RelativePathsAreTakenFromTheCurrentFolder) {
  const SmallGame game;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(game.dir.path());
  const auto listed = run_tool({"-l", "TUNE_BK.DS"});
  EXPECT_EQ(std::string(kBanner) + SmallGame::listing(), listed.output);
  EXPECT_EQ(0, listed.status);

  const auto written = run_tool({"-e", "TUNE_BK.DS"});
  EXPECT_EQ(0, written.status);
  EXPECT_EQ(
      0u, written.output.find(std::string(kBanner) + "extract to " + std::filesystem::current_path().string() + "\n"));
  EXPECT_EQ(game.slice(819'200, 1'000), test::read_file(game.dir / "short.bin"));
  EXPECT_EQ(game.slice(0, 409'600), test::read_file(game.dir / "bgm/title.bin"));

  // A one-letter output folder is a folder like any other.
  std::filesystem::create_directory(game.dir / "a");
  const auto into_a = run_tool({"-d", "TUNE_BK.DS", "a"});
  EXPECT_EQ(0, into_a.status);
  EXPECT_EQ(0u, into_a.output.find(std::string(kBanner) + "decode to a/\n"));
  EXPECT_TRUE(test::file_exists(game.dir / "a/title.wav"));
  EXPECT_FALSE(test::file_exists(game.dir / "title.wav"));

  // The status of an open failure is the error line's byte count.
  const auto missing = run_tool({"missing/TUNE_BK.DS", "out"});
  const std::string line = "error : can't open file. (missing/TUNE_BK.DS)\n";
  EXPECT_EQ(std::string(kBanner) + line, missing.output);
  EXPECT_EQ(static_cast<int>(line.size()), missing.status);
  std::filesystem::current_path(before);
}

// The header names the folder the files go to, however long its path, and shows its
// control bytes (DEL too) as '?'.
TEST(Tool, TheHeaderNamesTheOutputFolderAsItIs) {
  const SmallGame game;
  const std::string deep = game.dir / (std::string(120, 'd') + "/" + std::string(140, 'e'));
  std::filesystem::create_directories(deep);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(deep);
  const auto into_current = run_tool({"-e", game.data_path});
  std::filesystem::current_path(before);
  EXPECT_EQ(0, into_current.status);
  EXPECT_EQ(0u, into_current.output.find(std::string(kBanner) + "extract to " + deep + "\n"));
  EXPECT_EQ(game.slice(819'200, 1'000), test::read_file(deep + "/short.bin"));

  const std::string odd = game.dir / "o\x01u\x7ft";
  std::filesystem::create_directory(odd);
  const auto into_odd = run_tool({"-d", game.data_path, odd});
  EXPECT_EQ(0, into_odd.status);
  EXPECT_EQ(0u, into_odd.output.find(std::string(kBanner) + "decode to " + game.dir / "o?u?t/\n"));
}

// A game in a folder named in any script, written into a folder whose path passes
// 300 bytes: paths are bytes here, whatever they spell.
TEST(Tool, AnyNameAndAnyLengthOfPath) {
  const SmallGame source;
  const std::string folder = source.dir / "\xE9\x9F\xB3\xE6\xA5\xBD \xD0\x9A\xD0\xB8 \xF0\x9F\x98\x80";  // 音楽 Ки 😀
  const std::string out = folder + "/" + std::string(150, 'l') + "/" + std::string(150, 'm') + "/";
  std::filesystem::create_directories(out);
  std::filesystem::copy_file(source.data_path, folder + "/TUNE_BK.DS");
  std::filesystem::copy_file(source.catalogue_path, folder + "/KOVA_318.42");
  const auto listed = run_tool({"-l", folder + "/TUNE_BK.DS"});
  EXPECT_EQ(std::string(kBanner) + SmallGame::listing(), listed.output);
  const auto written = run_tool({"-e", folder + "/TUNE_BK.DS", out});
  EXPECT_EQ(0, written.status) << written.output;
  EXPECT_EQ(source.slice(409'600, 409'700), test::read_file(out + "x.y.z"));
  const auto decoded = run_tool({"-d", folder + "/TUNE_BK.DS", out});
  EXPECT_EQ(0, decoded.status) << decoded.output;
  EXPECT_EQ(44u + 6'000 * 112, test::read_file(out + "title.wav").size());
}

// A disc image mounted on Linux shows the game's files in lower case or with a
// version: the one file that is the catalogue but for that is used.
TEST(Tool, FindsTheCatalogueWhateverItsCase) {
  const struct {
    std::vector<std::string> names;
    bool found;
  } cases[] = {{{"kova_318.42"}, true},
               {{"KOVA_318.42;1"}, true},
               {{"kova_318.42", "Kova_318.42;1"}, false},
               {{"kova_318.42;"}, false},
               {{"kova_318.4"}, false}};
  for (const auto& c : cases) {
    const SmallGame game;
    const std::string lower_data = game.dir / "tune_bk.ds";
    std::filesystem::rename(game.data_path, lower_data);
    for (const std::string& name : c.names) std::filesystem::copy_file(game.catalogue_path, game.dir / name);
    std::filesystem::remove(game.catalogue_path);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(game.dir.path());
    // The data path as typed: with its folder, with a backslash before its name,
    // and alone from its own folder.
    const std::string backslashed = game.dir.path() + "\\tune_bk.ds";
    for (const std::string& data : {lower_data, backslashed, std::string("tune_bk.ds")}) {
      const auto listed = run_tool({"-l", data});
      if (c.found) {
        EXPECT_EQ(std::string(kBanner) + SmallGame::listing(), listed.output) << c.names[0] << " " << data;
        EXPECT_EQ(0, listed.status);
        const auto decoded = run_tool({"-d", data, game.out});
        EXPECT_EQ(0, decoded.status) << c.names[0] << " " << data;
      } else {
        const std::string folder = data.substr(0, data.size() - std::string("tune_bk.ds").size());
        const std::string line = "error : can't open file. (" + folder + "KOVA_318.42)\n";
        EXPECT_EQ(std::string(kBanner) + line, listed.output) << c.names[0] << " " << data;
      }
    }
    std::filesystem::current_path(before);
  }
}

// The executable given as the data file is refused before anything is written,
// however it is reached; and an option put after the data file, where the output
// folder goes, gives the usage text rather than a folder named after it.
TEST(Tool, TheCatalogueIsNoDataFileAndAnOptionNoFolder) {
  const SmallGame game;
  const std::string link = game.dir / "link.ds";
  std::filesystem::create_symlink(game.catalogue_path, link);
  const std::string out = game.dir / "new/";
  for (const std::string& data : {game.catalogue_path, link}) {
    for (const char* mode : {"-l", "-e", test::kNoOption, "-d"}) {
      const auto result = run_tool(test::with_option(mode, {data, out}));
      EXPECT_EQ(std::string(kBanner) + "error : the data file is the catalogue. (" + data + ")\n", result.output)
          << mode;
      EXPECT_EQ(1, result.status) << mode;
      EXPECT_FALSE(std::filesystem::exists(out)) << mode;
    }
  }
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(game.dir.path());
  for (const char* option : {"-l", "-d", "-"}) {
    const auto result = run_tool({"TUNE_BK.DS", option});
    EXPECT_EQ(26, result.status) << option;
    EXPECT_EQ(0u, result.output.find(std::string(kBanner) + "Usage : ")) << option;
    EXPECT_FALSE(std::filesystem::exists(game.dir / option)) << option;
  }
  // A folder that is there is taken, whatever its name.
  std::filesystem::create_directory(game.dir / "-e");
  EXPECT_EQ(0, run_tool({"TUNE_BK.DS", "-e"}).status);
  EXPECT_TRUE(test::file_exists(game.dir / "-e/short.bin"));
  std::filesystem::current_path(before);
}

// A TAVRIK_THREADS that asks for nothing sound is named in one warning line on
// standard error, beside a run that goes on as usual; a sound one, or none, says
// nothing there.
TEST(Tool, WarnsOfAThreadSettingItCannotTake) {
  const SmallGame game;
  const std::string expected = std::string(kBanner) + "decode to " + game.out + "\n" +
                               "decodeing bgm\\title.bin (1,433,644 bytes).\n" +
                               "decodeing x.y.z (1,433,980 bytes)..\n" + "decodeing short.bin (3,516 bytes).\n";
  for (const char* setting : {"-1", " 3", "+4", "9", "0", "two", "2", ""}) {
    test::RunOptions options;
    options.environment = {{"TAVRIK_THREADS", setting}};
    options.capture_errors = true;
    const auto result = run_tool({"-d", game.data_path, game.out}, options);
    EXPECT_EQ(0, result.status) << setting;
    EXPECT_EQ(expected, result.output) << setting;
    const bool sound = std::string_view(setting) == "2" || *setting == '\0';
    EXPECT_EQ(sound ? ""
                    : "warning : TAVRIK_THREADS=" + std::string(setting) +
                          " is not a whole number from 1 to 8; decoding on one thread a processor.\n",
              result.errors)
        << setting;
  }
}

// A missing output folder is made with its parents, in every writing mode, and the
// files are those of a run into a folder that was there.
TEST(Tool, MakesAMissingOutputFolder) {
  const SmallGame game;
  for (const char* mode : {"-e", test::kNoOption, "-d"}) {
    const std::string made = game.dir / (std::string("new") + mode + "/deeper/");
    EXPECT_EQ(0, run_tool(test::with_option(mode, {game.data_path, made})).status) << mode;
    EXPECT_EQ(0, run_tool(test::with_option(mode, {game.data_path, game.out})).status) << mode;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(made)) {
      if (!entry.is_regular_file()) continue;
      const std::string inside = entry.path().string().substr(made.size());
      EXPECT_EQ(test::read_file(game.out + inside), test::read_file(entry.path().string())) << mode << inside;
    }
  }
  EXPECT_TRUE(test::file_exists(game.dir / "new-d/deeper/title.wav"));
  // A link to a folder is used as the folder.
  std::filesystem::create_directory(game.dir / "real");
  std::filesystem::create_directory_symlink(game.dir / "real", game.dir / "linked");
  EXPECT_EQ(0, run_tool({"-e", game.data_path, game.dir / "linked"}).status);
  EXPECT_TRUE(std::filesystem::is_symlink(game.dir / "linked"));
  EXPECT_EQ(game.slice(819'200, 1'000), test::read_file(game.dir / "real/short.bin"));
  EXPECT_EQ(0, run_tool({"-l", game.data_path, game.dir / "never"}).status);
  EXPECT_FALSE(std::filesystem::exists(game.dir / "never"));  // a listing makes nothing
}

// The status is the error line's byte count, but a parent sees only its low 8 bits:
// a line of 256 bytes or more gives 255, never a status that reads as success.
TEST(Tool, OpenFailureStatusIsCappedAt255) {
  const test::TempDir dir;
  const std::string prefix = "error : can't open file. (";
  const std::string suffix = "/TUNE_BK.DS)\n";
  for (const std::size_t line_length : {254u, 255u, 256u, 257u, 300u}) {
    const std::size_t folder_length = line_length - prefix.size() - suffix.size() - dir.path().size() - 1;
    const std::string folder = dir / std::string(folder_length, 'f');
    std::filesystem::create_directory(folder);
    const auto result = run_tool({"-l", folder + "/TUNE_BK.DS"});
    ASSERT_EQ(std::string(kBanner) + prefix + folder + suffix, result.output);
    ASSERT_EQ(line_length, result.output.size() - std::string(kBanner).size());
    EXPECT_EQ(line_length < 255 ? static_cast<int>(line_length) : 255, result.status) << line_length;
  }
}

// A name longer than a file system takes is refused as such in every mode that
// writes, not reported as a failed write (which reads like a full disk); the other
// tracks are written.
TEST(Tool, ANameTooLongIsSaidSo) {
  const SmallGame game;
  const std::string long_name = std::string(1'266, 'n') + ".bin";
  test::write_file(game.catalogue_path,
                   test::build_catalogue({{long_name, 0, 409'600}, {"short.bin", 409'600, 409'600}}));
  for (const char* mode : {"-e", test::kNoOption, "-d"}) {
    std::filesystem::remove_all(game.out);
    const auto run = run_tool(test::with_option(mode, {game.data_path, game.out}));
    EXPECT_EQ(1, run.status) << mode;
    const std::string written = std::string(mode) == "-d" ? long_name.substr(0, 1'266) + ".wav" : long_name;
    EXPECT_NE(std::string::npos, run.output.find("error : name too long. (" + game.out + written + ")")) << run.output;
    EXPECT_TRUE(test::file_exists(game.out + (std::string(mode) == "-d" ? "short.wav" : "short.bin"))) << mode;
  }
}

}  // namespace
}  // namespace tavrik
