#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrik {
namespace {

struct Case {
  std::vector<const char*> arguments;  // after the program name
  bool usage;
  RunMode mode;
  const char* data_path;
  const char* output_folder;
};

TEST(CommandLine, ChoosesModeAndPaths) {
  const Case cases[] = {
      {{}, true, RunMode::Extract, "", ""},
      {{"/d"}, true, RunMode::Extract, "", ""},
      {{"-d"}, true, RunMode::Extract, "", ""},
      {{"/?"}, true, RunMode::Extract, "", ""},
      {{"/?", "TUNE_BK.DS"}, true, RunMode::Extract, "", ""},
      {{"/x", "TUNE_BK.DS"}, true, RunMode::Extract, "", ""},
      {{"/", "TUNE_BK.DS"}, true, RunMode::Extract, "", ""},
      {{"-", "TUNE_BK.DS"}, true, RunMode::Extract, "", ""},
      {{"TUNE_BK.DS"}, false, RunMode::Extract, "TUNE_BK.DS", ""},
      {{"/e", "TUNE_BK.DS"}, false, RunMode::ExtractRaw, "TUNE_BK.DS", ""},
      {{"-E", "TUNE_BK.DS"}, false, RunMode::ExtractRaw, "TUNE_BK.DS", ""},
      {{"/d", "TUNE_BK.DS", "out"}, false, RunMode::Decode, "TUNE_BK.DS", "out/"},
      {{"/Decode", "TUNE_BK.DS"}, false, RunMode::Decode, "TUNE_BK.DS", ""},
      {{"-L", "TUNE_BK.DS"}, false, RunMode::List, "TUNE_BK.DS", ""},
      {{"-l", "TUNE_BK.DS", "out/", "ignored"}, false, RunMode::List, "TUNE_BK.DS", "out/"},
      // Only argument 1 is ever an option.
      {{"TUNE_BK.DS", "/d"}, false, RunMode::Extract, "TUNE_BK.DS", "/d/"},
      {{"/e", "/d", "game"}, false, RunMode::ExtractRaw, "/d", "game/"},
      // A '/' followed by no other '/' is an option; an absolute path is a path.
      {{"/home/me/ps2/TUNE_BK.DS"}, false, RunMode::Extract, "/home/me/ps2/TUNE_BK.DS", ""},
      {{"/home/me/ps2/TUNE_BK.DS", "/tmp/out"}, false, RunMode::Extract, "/home/me/ps2/TUNE_BK.DS", "/tmp/out/"},
      // Output folders: one character is none, a trailing separator stays as it is.
      {{"TUNE_BK.DS", "x"}, false, RunMode::Extract, "TUNE_BK.DS", ""},
      {{"TUNE_BK.DS", "C:"}, false, RunMode::Extract, "TUNE_BK.DS", "C:/"},
      {{"TUNE_BK.DS", "out\\"}, false, RunMode::Extract, "TUNE_BK.DS", "out\\"},
      {{"TUNE_BK.DS", "out/"}, false, RunMode::Extract, "TUNE_BK.DS", "out/"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"tavrik"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const ParsedCommand command = parse_command_line(static_cast<int>(argv.size()), argv.data());
    std::string line;
    for (const char* argument : c.arguments) line += std::string(argument) + " ";
    EXPECT_EQ(c.usage, command.show_usage) << line;
    if (c.usage) continue;
    EXPECT_EQ(c.mode, command.mode) << line;
    EXPECT_EQ(c.data_path, command.data_path) << line;
    EXPECT_EQ(c.output_folder, command.output_folder) << line;
  }
}

}  // namespace
}  // namespace tavrik
