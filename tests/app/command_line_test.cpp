#include "app/command_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/paths.h"

namespace tavrik {
namespace {

struct Case {
  std::vector<const char*> arguments;  // after the program name
  bool usage;
  RunMode mode;
  std::string data_path;
  std::string output_folder;
};

std::string folder(const char* text) { return text + std::string(1, platform::folder_separator()); }

// The command the arguments (after the program name) make, and them as one line.
ParsedCommand parsed(const std::vector<const char*>& arguments, std::string& line) {
  std::vector<const char*> argv = {"tavrik"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  line.clear();
  for (const char* argument : arguments) line += std::string(argument) + " ";
  return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string line;
    const ParsedCommand command = parsed(c.arguments, line);
    EXPECT_EQ(c.usage, command.show_usage) << line;
    if (c.usage) continue;
    EXPECT_EQ(c.mode, command.mode) << line;
    EXPECT_EQ(c.data_path, command.data_path) << line;
    EXPECT_EQ(c.output_folder, command.output_folder) << line;
  }
}

TEST(CommandLine, ChoosesModeAndPaths) {
  check({
      {{}, true, RunMode::Interleave, "", ""},
      {{"/d"}, true, RunMode::Interleave, "", ""},
      {{"-d"}, true, RunMode::Interleave, "", ""},
      {{"/?"}, true, RunMode::Interleave, "", ""},
      {{"/?", "TUNE_BK.DS"}, true, RunMode::Interleave, "", ""},
      {{"/x", "TUNE_BK.DS"}, true, RunMode::Interleave, "", ""},
      {{"/", "TUNE_BK.DS"}, true, RunMode::Interleave, "", ""},
      {{"-", "TUNE_BK.DS"}, true, RunMode::Interleave, "", ""},
      {{"TUNE_BK.DS"}, false, RunMode::Interleave, "TUNE_BK.DS", ""},
      {{"/e", "TUNE_BK.DS"}, false, RunMode::Raw, "TUNE_BK.DS", ""},
      {{"-E", "TUNE_BK.DS"}, false, RunMode::Raw, "TUNE_BK.DS", ""},
      {{"/d", "TUNE_BK.DS", "out"}, false, RunMode::Decode, "TUNE_BK.DS", folder("out")},
      {{"/Decode", "TUNE_BK.DS"}, false, RunMode::Decode, "TUNE_BK.DS", ""},
      {{"-L", "TUNE_BK.DS"}, false, RunMode::List, "TUNE_BK.DS", ""},
      {{"/l", "TUNE_BK.DS", "out\\", "ignored"}, false, RunMode::List, "TUNE_BK.DS", "out\\"},
      // A replace needs both paths, and takes "-v" anywhere after its option.
      {{"-r", "TUNE_BK.DS", "wavs"}, false, RunMode::Replace, "TUNE_BK.DS", folder("wavs")},
      {{"/r", "-v", "TUNE_BK.DS", "wavs"}, false, RunMode::Replace, "TUNE_BK.DS", folder("wavs")},
      {{"-r", "TUNE_BK.DS", "wavs", "-v"}, false, RunMode::Replace, "TUNE_BK.DS", folder("wavs")},
      {{"-r", "TUNE_BK.DS"}, true, RunMode::Interleave, "", ""},
      {{"-r", "TUNE_BK.DS", "wavs", "more"}, true, RunMode::Interleave, "", ""},
      {{"-R", "TUNE_BK.DS", "wavs"}, false, RunMode::Replace, "TUNE_BK.DS", folder("wavs")},
      // Only "-r" itself changes the game: a longer word beginning so is a typo.
      {{"-raw", "game.iso", "edits"}, true, RunMode::Interleave, "", ""},
      {{"-rip", "game.iso", "edits"}, true, RunMode::Interleave, "", ""},
      {{"/restore", "game.iso", "edits"}, true, RunMode::Interleave, "", ""},
      // Only argument 1 is ever an option.
      {{"TUNE_BK.DS", "/d"}, false, RunMode::Interleave, "TUNE_BK.DS", folder("/d")},
      {{"/e", "/d", "game"}, false, RunMode::Raw, "/d", folder("game")},
      // Output folders: "." is the current one, a trailing separator stays as it is.
      {{"TUNE_BK.DS", "."}, false, RunMode::Interleave, "TUNE_BK.DS", ""},
      {{"TUNE_BK.DS", "C:"}, false, RunMode::Interleave, "TUNE_BK.DS", folder("C:")},
      {{"TUNE_BK.DS", "out\\"}, false, RunMode::Interleave, "TUNE_BK.DS", "out\\"},
  });
}

// A '/' followed by no other '/' is an option; an absolute POSIX path is a path,
// and a folder ending in '/' needs nothing more.
TEST(CommandLine, PosixPathsAreNotOptions) {
  if (!platform::is_separator('/')) GTEST_SKIP() << "the slash is no separator here";
  check({
      {{"/home/me/ps2/TUNE_BK.DS"}, false, RunMode::Interleave, "/home/me/ps2/TUNE_BK.DS", ""},
      {{"/home/me/TUNE_BK.DS", "/tmp/out"}, false, RunMode::Interleave, "/home/me/TUNE_BK.DS", "/tmp/out/"},
      {{"-d", "/home/me/TUNE_BK.DS", "out/"}, false, RunMode::Decode, "/home/me/TUNE_BK.DS", "out/"},
      // Relative paths start from the current folder: "a" is a folder like any other.
      {{"TUNE_BK.DS", "a"}, false, RunMode::Interleave, "TUNE_BK.DS", "a/"},
  });
}

// "--json" and "--track SEL" stand anywhere and leave the rest of the grammar as it
// was; "-" after -d is standard output; any other long option is a usage error.
TEST(CommandLine, LongOptionsStandAnywhere) {
  const struct {
    std::vector<const char*> arguments;
    bool usage;
    RunMode mode;
    bool json;
    std::vector<std::string> selections;
    bool to_pipe;
  } cases[] = {
      {{"--json", "TUNE_BK.DS"}, false, RunMode::List, true, {}, false},
      {{"TUNE_BK.DS", "--json"}, false, RunMode::List, true, {}, false},
      {{"-l", "--json", "TUNE_BK.DS"}, false, RunMode::List, true, {}, false},
      {{"--json", "-l", "TUNE_BK.DS", "--track", "2"}, false, RunMode::List, true, {"2"}, false},
      {{"--track", "3-5", "-d", "TUNE_BK.DS", "out", "--track=bgm\\*"},
       false,
       RunMode::Decode,
       false,
       {"3-5", "bgm\\*"},
       false},
      {{"-d", "TUNE_BK.DS", "-", "--track", "4"}, false, RunMode::Decode, false, {"4"}, true},
      {{"-e", "TUNE_BK.DS", "--track", "*.bin"}, false, RunMode::Raw, false, {"*.bin"}, false},
      // JSON is a listing; a replace chooses by its WAVs; a --track needs its selection.
      {{"--json", "-d", "TUNE_BK.DS"}, true, RunMode::Decode, true, {}, false},
      {{"-r", "TUNE_BK.DS", "wavs", "--track", "1"}, true, RunMode::Replace, false, {"1"}, false},
      {{"-l", "TUNE_BK.DS", "--track"}, true, RunMode::List, false, {}, false},
      {{"--jsn", "TUNE_BK.DS"}, true, RunMode::Interleave, false, {}, false},
      {{"--json"}, true, RunMode::Interleave, true, {}, false},
  };
  for (const auto& c : cases) {
    std::string line;
    const ParsedCommand command = parsed(c.arguments, line);
    EXPECT_EQ(c.usage, command.show_usage) << line;
    if (c.usage) continue;
    EXPECT_EQ(c.mode, command.mode) << line;
    EXPECT_EQ(c.json, command.json) << line;
    EXPECT_EQ(c.selections, command.selections) << line;
    EXPECT_EQ(c.to_pipe, command.to_pipe) << line;
    EXPECT_EQ("TUNE_BK.DS", command.data_path) << line;
  }
}

// On Windows every first argument that begins with '/' is an option.
TEST(CommandLine, WindowsSlashAlwaysBeginsAnOption) {
  if (platform::is_separator('/')) GTEST_SKIP() << "the slash separates folders here";
  check({
      {{"/home/me/ps2/TUNE_BK.DS"}, true, RunMode::Interleave, "", ""},
      {{"/list", "Z:\\ps2\\TUNE_BK.DS", "out/"}, false, RunMode::List, "Z:\\ps2\\TUNE_BK.DS", "out/\\"},
      // One character is no folder: the files go to the program's folder.
      {{"TUNE_BK.DS", "a"}, false, RunMode::Interleave, "TUNE_BK.DS", ""},
  });
}

}  // namespace
}  // namespace tavrik
