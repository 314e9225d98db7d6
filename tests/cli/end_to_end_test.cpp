// The built tool on a small game, the same table on every system: each mode, a
// damaged or missing catalogue, and the output folder, with the console, status and
// files a user gets. What differs by system is written where it differs: the
// console's line ends (CR LF on Windows) and the separator in paths.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/paths.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace tavrik {
namespace {

using test::Bytes;
using test::SmallGame;

const std::string kBanner = "Kestralune ver.0.2 by Mirobe.\n\n";

// The console as this system shows "\n": the Windows console's text mode writes CR LF.
std::string console(const std::string& text) {
  if (!platform::kIsWindows) return text;
  std::string out;
  for (const char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

Bytes append(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The first lines of the listing (column heads and rule) and its rule.
std::string list_head() { return SmallGame::listing().substr(0, SmallGame::listing().find("bgm")); }
std::string list_rule() { return "------------------------------ ----------- ----------\n"; }

const std::string kExtractLines =
    "extracting bgm\\title.bin (409,600 bytes).\n"
    "extracting x.y.z (409,700 bytes).\n"
    "extracting short.bin (1,000 bytes).\n";

// A path inside the output folder, with this system's separator.
std::string out_path(const SmallGame& game, const std::string& folder, const std::string& name) {
  return game.out + folder + platform::folder_separator() + name;
}

TEST(EndToEnd, ConsoleStatusAndFilesOnEverySystem) {
  const struct {
    const char* what;
    std::function<std::vector<std::string>(SmallGame&)> arguments;
    std::function<std::string(const SmallGame&)> console;  // after the banner, "\n" line ends
    std::function<int(const std::string& console)> status;
    std::function<void(const SmallGame&)> files;  // checks what was written
  } rows[] = {
      {"a listing",
       [](SmallGame& g) {
         return std::vector<std::string>{"/l", g.data_path};
       },
       [](const SmallGame&) { return SmallGame::listing(); }, [](const std::string&) { return 0; }, nullptr},
      {"the interleaved stream (no option)",
       [](SmallGame& g) {
         return std::vector<std::string>{g.data_path, g.out};
       },
       [](const SmallGame& g) { return "extract to " + g.out + "\n" + kExtractLines; },
       [](const std::string&) { return 0; },
       [](const SmallGame& g) {
         EXPECT_EQ(test::interleave(g.first, 6'000), test::read_file(out_path(g, "bgm", "title.bin")));
         EXPECT_EQ(append(test::interleave(g.second, 12'800), test::interleave(g.third, 50)),
                   test::read_file(g.out + "x.y.z"));
         EXPECT_EQ(test::interleave(g.third, 50), test::read_file(g.out + "short.bin"));
       }},
      {"raw copies",
       [](SmallGame& g) {
         return std::vector<std::string>{"/e", g.data_path, g.out};
       },
       [](const SmallGame& g) { return "extract to " + g.out + "\n" + kExtractLines; },
       [](const std::string&) { return 0; },
       [](const SmallGame& g) {
         EXPECT_EQ(g.slice(0, 409'600), test::read_file(out_path(g, "bgm", "title.bin")));
         EXPECT_EQ(g.slice(409'600, 409'700), test::read_file(g.out + "x.y.z"));
         EXPECT_EQ(g.slice(819'200, 1'000), test::read_file(g.out + "short.bin"));
       }},
      {"decoding",
       [](SmallGame& g) {
         return std::vector<std::string>{"-D", g.data_path, g.out};
       },
       [](const SmallGame& g) {
         return "decode to " + g.out + "\n" + "decodeing bgm\\title.bin (1,433,644 bytes).\n" +
                "decodeing x.y.z (1,433,980 bytes)..\n" + "decodeing short.bin (3,516 bytes).\n";
       },
       [](const std::string&) { return 0; },
       [](const SmallGame& g) {
         Bytes pcm;
         for (std::size_t i = 0; i < 6'000; ++i) pcm = append(pcm, test::scale_one_pcm(g.first, i));
         const Bytes title = test::read_file(g.out + "title.wav");
         ASSERT_EQ(44 + pcm.size(), title.size());
         EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), title.begin() + 44));
         // x.y.z ends 100 bytes into its second block, read whole: the gate keeps 50 pairs of it.
         EXPECT_EQ(44u + (12'800 + 50) * 112, test::read_file(g.out + "x.y.wav").size());
         EXPECT_EQ(44u + 50 * 112, test::read_file(g.out + "short.wav").size());
       }},
      {"a catalogue with a wrong id",
       [](SmallGame& g) {
         test::CatalogueShape shape;
         shape.first_id = 1;
         test::write_file(g.catalogue_path, test::build_catalogue({{"a.bin", 0, 100}}, shape));
         return std::vector<std::string>{"/l", g.data_path};
       },
       [](const SmallGame& g) {
         return list_head() + "error : file header broken. (" + g.catalogue_path + ")\n" + list_rule() +
                "Total 0 Files 0 Bytes\n";
       },
       [](const std::string&) { return 1; }, nullptr},
      {"no archive: it is named, and the status is the error line's length",
       [](SmallGame& g) {
         return std::vector<std::string>{"/d", g.dir / "none" + platform::folder_separator() + "TUNE_BK.DS"};
       },
       [](const SmallGame& g) {
         return "error : can't open file. (" + g.dir / "none" + platform::folder_separator() + "TUNE_BK.DS)\n";
       },
       [](const std::string& line) { return static_cast<int>(line.size()); }, nullptr},
      {"a missing output folder, made with its parents",
       [](SmallGame& g) {
         return std::vector<std::string>{"/e", g.data_path, g.dir / "new" + platform::folder_separator() + "deeper"};
       },
       [](const SmallGame& g) {
         return "extract to " + g.dir / "new" + platform::folder_separator() + "deeper" + platform::folder_separator() +
                "\n" + kExtractLines;
       },
       [](const std::string&) { return 0; },
       [](const SmallGame& g) {
         const std::string made =
             g.dir / "new" + platform::folder_separator() + "deeper" + platform::folder_separator();
         EXPECT_EQ(g.slice(409'600, 409'700), test::read_file(made + "x.y.z"));
       }},
      {"a file in the place of the output folder",
       [](SmallGame& g) {
         test::write_file(g.dir / "afile", {1});
         return std::vector<std::string>{"/d", g.data_path, g.dir / "afile" + platform::folder_separator() + "sub"};
       },
       [](const SmallGame& g) {
         const std::string to = g.dir / "afile" + platform::folder_separator() + "sub" + platform::folder_separator();
         return "decode to " + to + "\nerror : can't create folder. (" + to + ")\n";
       },
       [](const std::string&) { return 1; },
       [](const SmallGame& g) { EXPECT_EQ(Bytes{1}, test::read_file(g.dir / "afile")); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    SmallGame game;
    const auto result = test::run_tool(row.arguments(game));
    const std::string text = row.console(game);
    EXPECT_EQ(console(kBanner + text), result.output);
    EXPECT_EQ(row.status(text), result.status);
    if (row.files) row.files(game);
  }
}

}  // namespace
}  // namespace tavrik
