// What the documents say, where a test can hold them to it: the README's player
// settings are the writer's, every option the help names is one the tool takes,
// and every error line the README explains is one the tool prints.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "app/command_line.h"
#include "app/help.h"
#include "stream/stream_layout.h"
#include "stream/wav_format.h"
#include "support/fixtures.h"
#include "util/little_endian.h"

namespace tavrik {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

const std::string& readme() {
  static const std::string text = text_of(fs::path(TAVRIK_SOURCE_DIR) / "README.md");
  return text;
}

// The interleaved files are what the .txth text tells a player.
TEST(Documents, PlayerSettingsAreTheWritersOwn) {
  const std::string& text = readme();
  const std::size_t at = text.find("codec = PSX\n");
  ASSERT_NE(std::string::npos, at);
  const std::string block = text.substr(at, text.find("```", at) - at);
  char interleave[16];
  std::snprintf(interleave, sizeof interleave, "0x%zx", kAdpcmFrameSize);
  EXPECT_NE(std::string::npos, block.find("channels = 2\n"));  // a left and a right half a block
  constexpr std::size_t kRateOffset = 24;  // in the WAV header the writer puts before the same samples
  EXPECT_NE(std::string::npos,
            block.find("sample_rate = " + std::to_string(read_u32le(kWavHeaderTemplate.data() + kRateOffset)) + "\n"));
  EXPECT_NE(std::string::npos, block.find(std::string("interleave = ") + interleave + "\n"));
  EXPECT_EQ(28u, kSamplesPerFrame);  // the codec's frame: 16 bytes, 28 samples
}

// Each option --help names is taken by the command line.
TEST(Documents, EveryOptionTheHelpNamesIsTaken) {
  std::string help;
  {
    test::ConsoleCapture console;
    EXPECT_EQ(0, print_help());
    help = console.text();
  }
  const std::map<std::string, std::vector<const char*>> uses = {
      {"-e", {"-e", "D"}},         {"-d", {"-d", "D", "out"}},     {"-l", {"-l", "D"}},
      {"-r", {"-r", "D", "wavs"}}, {"-v", {"-r", "-v", "D", "w"}}, {"--track", {"-l", "D", "--track", "2-3"}},
      {"--json", {"--json", "D"}},
  };
  const std::regex option(R"((?:^|[\s\[|(])(--?[a-z]+))");
  std::set<std::string> named;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it) {
    named.insert((*it)[1]);
  }
  for (const std::string& name : named) {
    if (name == "--help") {
      EXPECT_TRUE(is_help_request(name));
      continue;
    }
    if (name == "--version") {
      EXPECT_TRUE(is_version_request(name));
      continue;
    }
    if (name == "-o") continue;  // flac's, in an example
    const auto use = uses.find(name);
    ASSERT_NE(uses.end(), use) << name << " is named by --help but not tried here";
    std::vector<const char*> argv = {"tavrik"};
    argv.insert(argv.end(), use->second.begin(), use->second.end());
    EXPECT_FALSE(parse_command_line(static_cast<int>(argv.size()), argv.data()).show_usage) << name;
  }
  EXPECT_GE(named.size(), uses.size());
}

// Each error line of the README's table is a text the sources print.
TEST(Documents, EveryErrorTheReadmeExplainsIsOneTheToolPrints) {
  std::string sources;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(TAVRIK_SOURCE_DIR) / "src")) {
    if (entry.path().extension() == ".cpp") sources += text_of(entry.path());
  }
  const std::string& text = readme();
  const std::size_t table = text.find("| error line | cause | what to do |");
  ASSERT_NE(std::string::npos, table);
  std::istringstream lines(text.substr(table));
  std::string heads;
  std::getline(lines, heads);
  int checked = 0;
  for (std::string line; std::getline(lines, line) && line.starts_with("|");) {
    const std::string first = line.substr(1, line.find(" |", 1));
    const std::regex code("`([^`]+)`");
    for (auto it = std::sregex_iterator(first.begin(), first.end(), code); it != std::sregex_iterator(); ++it) {
      // "…" stands for what varies, as does what follows " (": the parts around it.
      std::string message = std::string((*it)[1]).substr(0, std::string((*it)[1]).find(" ("));
      const std::string ellipsis = "\xE2\x80\xA6";
      for (std::size_t from = 0; from <= message.size();) {
        std::size_t to = message.find(ellipsis, from);
        if (to == std::string::npos) to = message.size();
        std::string part = message.substr(from, to - from);
        while (!part.empty() && part.front() == ' ') part.erase(0, 1);
        if (part.size() > 1) {
          EXPECT_NE(std::string::npos, sources.find(part)) << part;
          ++checked;
        }
        from = to + ellipsis.size();
      }
    }
  }
  EXPECT_GE(checked, 15);
}

}  // namespace
}  // namespace tavrik
