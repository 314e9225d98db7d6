// Bad input and a hostile file system, through the built tool: each fault gives one
// clear line, the right exit status, and nothing corrupt or stray on disk.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Sizes below are written out from the table's offset (0x162A70) and the fixture's
// first name (0x163100) on purpose: the layout is checked apart from the reader.
test::CatalogueShape cut_at(std::uint64_t size) {
  test::CatalogueShape shape;
  shape.file_size = size;
  return shape;
}

const Bytes kEarlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};

// Lets the unprivileged user that a row may run as write into these folders.
void open_to_all(const std::vector<std::string>& folders) {
  for (const auto& folder : folders) std::filesystem::permissions(folder, std::filesystem::perms::all);
}

constexpr int kLineLength = -1;  // the status is the error line's byte count
constexpr const char* kBanner = "Kestralune ver.0.2 by Mirobe.\n\n";
constexpr const char* kListHead =
    "FileName                              Size    Address\n"
    "------------------------------ ----------- ----------\n";
constexpr const char* kListFoot = "------------------------------ ----------- ----------\nTotal 0 Files 0 Bytes\n";

// Each line the small game's tracks print in a mode, with what follows the
// announcement: a track's own result replaces the one given here.
std::string interleave_lines(const std::string& title, const std::string& xyz, const std::string& short_bin) {
  return "extracting bgm\\title.bin (409,600 bytes)" + title + "\n" + "extracting x.y.z (409,700 bytes)" + xyz + "\n" +
         "extracting short.bin (1,000 bytes)" + short_bin + "\n";
}
std::string decode_lines(const std::string& title, const std::string& xyz, const std::string& short_bin) {
  return "decodeing bgm\\title.bin (1,433,644 bytes)" + title + "\n" + "decodeing x.y.z (1,433,980 bytes)" + xyz +
         "\n" + "decodeing short.bin (3,516 bytes)" + short_bin + "\n";
}
// An extraction error ends its line; a WAV error begins one, and the walk ends it.
std::string error(const std::string& what, const std::string& detail) {
  return "error : " + what + " (" + detail + ")\n";
}
std::string wav_error(const std::string& what, const std::string& detail) {
  return "\nerror : " + what + " (" + detail + ")";
}
// A dot for the bytes written before an extraction error.
std::string dot_then(const std::string& line) { return std::string(".").append(line); }

struct Fault {
  const char* name;  // the test's name in ctest
  // Prepares the game and returns the arguments after the program name.
  std::function<std::vector<std::string>(SmallGame&)> setup;
  std::function<std::string(const SmallGame&)> console;  // everything the tool prints after the banner
  int status;
  std::function<bool(const SmallGame&)> on_disk = [](const SmallGame&) { return true; };
  std::optional<std::uint64_t> file_size_limit = std::nullopt;
  bool as_nobody = false;
  std::optional<std::uint64_t> memory_over_listing = std::nullopt;  // address space past what -l needs
  std::vector<std::pair<std::string, std::string>> environment = {};
};

constexpr std::uint64_t kMiB = 1'024 * 1'024;

// The address space in which the tool lists the small game: the ground for the
// limits that leave the decoding a known amount of memory, whatever the build.
std::uint64_t listing_address_space() {
  static const std::uint64_t needed = [] {
    const SmallGame game;
    return test::least_address_space({"-l", game.data_path});
  }();
  return needed;
}

std::ostream& operator<<(std::ostream& out, const Fault& fault) { return out << fault.name; }

const std::vector<Fault>& faults() {
  static const std::vector<Fault> table = {
      {.name = "FileSizeLimitWhileInterleaving",
       .setup =
           [](SmallGame& g) {
             return std::vector<std::string>{g.data_path, g.out};
           },
       .console =
           [](const SmallGame& g) {
             return "extract to " + g.out + "\n" +
                    interleave_lines(".", error("can't write file.", g.out + "x.y.z"), ".");
           },
       .status = 1,
       .on_disk =
           [](const SmallGame& g) {
             return !test::file_exists(g.out + "x.y.z") && size_of(g.out + "short.bin") == 1'600 &&
                    size_of(g.out + "bgm/title.bin") == 192'000;
           },
       .file_size_limit = 300'000},
      {.name = "FileSizeLimitWhileCopying",
       .setup =
           [](SmallGame& g) {
             return std::vector<std::string>{"/e", g.data_path, g.out};
           },
       .console =
           [](const SmallGame& g) {
             return "extract to " + g.out + "\n" +
                    interleave_lines(error("can't write file.", g.out + "bgm\\title.bin"),
                                     error("can't write file.", g.out + "x.y.z"), ".");
           },
       .status = 1,
       .on_disk =
           [](const SmallGame& g) {
             return !test::file_exists(g.out + "bgm/title.bin") && !test::file_exists(g.out + "x.y.z") &&
                    size_of(g.out + "short.bin") == 1'000;
           },
       .file_size_limit = 300'000},
      // The first WAV write is the full buffer, 1,048,578 bytes after the header:
      // one byte less of room fails it, and exactly enough lets it through.
      {.name = "FileSizeLimitAtTheFirstWavWrite",
       .setup =
           [](SmallGame& g) {
             return std::vector<std::string>{"-d", g.data_path, g.out};
           },
       .console =
           [](const SmallGame& g) {
             return "decode to " + g.out + "\n" +
                    decode_lines(".", wav_error("can't write file.", g.out + "x.y.wav"), ".");
           },
       .status = 1,
       .on_disk =
           [](const SmallGame& g) {
             return !test::file_exists(g.out + "x.y.wav") && size_of(g.out + "title.wav") == 44 + 6'000 * 112 &&
                    size_of(g.out + "short.wav") == 44 + 50 * 112;
           },
       .file_size_limit = 44 + 1'048'577},
      {.name = "FileSizeLimitAtTheLastWavWrite",
       .setup =
           [](SmallGame& g) {
             return std::vector<std::string>{"-d", g.data_path, g.out};
           },
       .console =
           [](const SmallGame& g) {
             return "decode to " + g.out + "\n" +
                    decode_lines(".", dot_then(wav_error("can't write file.", g.out + "x.y.wav")), ".");
           },
       .status = 1,
       .on_disk =
           [](const SmallGame& g) {
             return !test::file_exists(g.out + "x.y.wav") && test::file_exists(g.out + "short.wav");
           },
       .file_size_limit = 44 + 1'048'578},
      // Short of the threads' memory (16 MB), the run decodes on one thread (2.5 MB),
      // to the same files; only where even that cannot be had does a track fail,
      // saying what it asked for.
      {.name = "ShortOfMemoryDecodesOnOneThread",
       .setup =
           [](SmallGame& g) {
             return std::vector<std::string>{"-d", g.data_path, g.out};
           },
       .console = [](const SmallGame& g) { return "decode to " + g.out + "\n" + decode_lines(".", "..", "."); },
       .status = 0,
       .on_disk =
           [](const SmallGame& g) {
             return size_of(g.out + "title.wav") == 44 + 6'000 * 112 &&
                    size_of(g.out + "x.y.wav") == 44 + 12'850 * 112 && size_of(g.out + "short.wav") == 44 + 50 * 112;
           },
       .memory_over_listing = 12 * kMiB,  // a helper's 8 MB stack, then 4 MB
       .environment = {{"TAVRIK_THREADS", "2"}}},
      {.name = "NoMemoryEvenForOneThread",
       .setup =
           [](SmallGame& g) {
             return std::vector<std::string>{"-d", g.data_path, g.out};
           },
       .console =
           [](const SmallGame& g) {
             const std::string failed = wav_error("can't allocate memory.", "2506756 bytes");
             return "decode to " + g.out + "\n" + decode_lines(failed, failed, failed);
           },
       .status = 1,
       .on_disk = [](const SmallGame& g) { return !test::file_exists(g.out + "title.wav"); },
       .memory_over_listing = 1 * kMiB,
       .environment = {{"TAVRIK_THREADS", "2"}}},
      // A missing output folder is made, with its parents, before the first track.
      {.name = "NestedOutputFolderThatDoesNotExist",
       .setup =
           [](SmallGame& g) {
             return std::vector<std::string>{"-e", g.data_path, g.dir / "nowhere/deeper"};
           },
       .console =
           [](const SmallGame& g) {
             return "extract to " + g.dir / "nowhere/deeper/\n" + interleave_lines(".", ".", ".");
           },
       .status = 0,
       .on_disk = [](const SmallGame& g) { return size_of(g.dir / "nowhere/deeper/x.y.z") == 409'700; }},
      {.name = "ReadOnlyOutputFolder",
       .setup =
           [](SmallGame& g) {
             chmod(g.out.c_str(), 0555);
             return std::vector<std::string>{"-d", g.data_path, g.out};
           },
       .console =
           [](const SmallGame& g) {
             return "decode to " + g.out + "\n" +
                    decode_lines(wav_error("can't create file.", g.out + "title.wav"),
                                 wav_error("can't create file.", g.out + "x.y.wav"),
                                 wav_error("can't create file.", g.out + "short.wav"));
           },
       .status = 1,
       .on_disk = [](const SmallGame& g) { return !test::file_exists(g.out + "title.wav"); },
       .as_nobody = true},
      {.name = "OutputFolderThatIsAFile",
       .setup =
           [](SmallGame& g) {
             test::write_file(g.dir / "afile", {1, 2, 3});
             return std::vector<std::string>{"-e", g.data_path, g.dir / "afile"};
           },
       .console =
           [](const SmallGame& g) {
             const std::string to = g.dir / "afile/";
             return "extract to " + to + "\n" + error("can't create folder.", to);
           },
       .status = 1,
       .on_disk = [](const SmallGame& g) { return size_of(g.dir / "afile") == 3; }},
      // The copy of x.y.z reads 200,000 bytes and writes them; short.bin reads
      // nothing, so it prints no dot.
      {.name = "DataFileEndingInsideATrack",
       .setup =
           [](SmallGame& g) {
             truncate_to(g.data_path, 409'600 + 200'000);
             return std::vector<std::string>{"-e", g.data_path, g.out};
           },
       .console =
           [](const SmallGame& g) {
             return "extract to " + g.out + "\n" +
                    interleave_lines(".", dot_then(error("can't read file.", g.data_path)),
                                     error("can't read file.", g.data_path));
           },
       .status = 1,
       .on_disk =
           [](const SmallGame& g) {
             return test::read_file(g.out + "x.y.z") == g.slice(409'600, 200'000) && size_of(g.out + "short.bin") == 0;
           }},
      {.name = "DataFileEndingInsideTheLastBlockOfATrack",
       .setup =
           [](SmallGame& g) {
             truncate_to(g.data_path, 409'600 + 300'000);
             return std::vector<std::string>{g.data_path, g.out};
           },
       .console =
           [](const SmallGame& g) {
             return "extract to " + g.out + "\n" +
                    interleave_lines(".", dot_then(error("can't read file.", g.data_path)),
                                     error("can't read file.", g.data_path));
           },
       .status = 1,
       .on_disk =
           [](const SmallGame& g) { return size_of(g.out + "x.y.z") == 409'600 && size_of(g.out + "short.bin") == 0; }},
      {.name = "DataFileEndingExactlyAtATracksEndIsNoFault",
       .setup =
           [](SmallGame& g) {
             truncate_to(g.data_path, 819'200 + 1'000);
             return std::vector<std::string>{g.data_path, g.out};
           },
       .console = [](const SmallGame& g) { return "extract to " + g.out + "\n" + interleave_lines(".", ".", "."); },
       .status = 0,
       .on_disk = [](const SmallGame& g) { return size_of(g.out + "short.bin") == 1'600; }},
      {.name = "CatalogueEndingInsideTheTable",
       .setup =
           [](SmallGame& g) {
             rewrite_catalogue(g, {{"a.bin", 0, 100}}, cut_at(0x162A70 + 10));
             return std::vector<std::string>{"-l", g.data_path};
           },
       .console =
           [](const SmallGame& g) { return kListHead + error("file header broken.", g.catalogue_path) + kListFoot; },
       .status = 1},
      {.name = "CatalogueEndingInsideAName",
       .setup =
           [](SmallGame& g) {
             rewrite_catalogue(g, {{"a-long-name.bin", 0, 100}}, cut_at(0x163100 + 5));
             return std::vector<std::string>{"-e", g.data_path, g.out};
           },
       .console =
           [](const SmallGame& g) {
             return "extract to " + g.out + "\n" + error("file header broken.", g.catalogue_path);
           },
       .status = 1,
       .on_disk = [](const SmallGame& g) { return std::filesystem::is_empty(g.out + "bgm"); }},
      {.name = "NameWithoutItsNul",
       .setup =
           [](SmallGame& g) {
             rewrite_catalogue(g, {{std::string(1'300, 'n'), 0, 100}});
             return std::vector<std::string>{"-d", g.data_path, g.out};
           },
       .console =
           [](const SmallGame& g) {
             return "decode to " + g.out + "\n" + error("file header broken.", g.catalogue_path);
           },
       .status = 1},
      {.name = "NameAddressBelowTheBias",
       .setup =
           [](SmallGame& g) {
             test::CatalogueShape shape;
             shape.name_address_of_first = 0x100;
             rewrite_catalogue(g, {{"a.bin", 0, 100}}, shape);
             return std::vector<std::string>{"-l", g.data_path};
           },
       .console =
           [](const SmallGame& g) { return kListHead + error("file header broken.", g.catalogue_path) + kListFoot; },
       .status = 1},
      {.name = "DataOffsetBeyondTheDataFile",
       .setup =
           [](SmallGame& g) {
             rewrite_catalogue(g, {{"far.bin", 0x7FFF'FFF0, 409'600}});
             return std::vector<std::string>{"-d", g.data_path, g.out};
           },
       .console =
           [](const SmallGame& g) {
             return "decode to " + g.out + "\ndecodeing far.bin (1,433,644 bytes)" +
                    wav_error("can't read file.", g.data_path) + "\n";
           },
       .status = 1,
       .on_disk =
           [](const SmallGame& g) {
             const Bytes wav = test::read_file(g.out + "far.wav");
             return wav.size() == 44 && wav[4] == 36 && wav[40] == 0;
           }},
      {.name = "SizeFFFFFFFFWhenDecoding",
       .setup =
           [](SmallGame& g) {
             rewrite_catalogue(g, {{"huge.bin", 0, 0xFFFF'FFFF}});
             return std::vector<std::string>{"-d", g.data_path, g.out};
           },
       .console =
           [](const SmallGame& g) {
             return "decode to " + g.out + "\ndecodeing huge.bin (15,032,385,524 bytes)" +
                    wav_error("file too large.", g.out + "huge.wav") + "\n";
           },
       .status = 1,
       .on_disk = [](const SmallGame& g) { return !test::file_exists(g.out + "huge.wav"); }},
      {.name = "SizeFFFFFFFFWhenInterleaving",
       .setup =
           [](SmallGame& g) {
             rewrite_catalogue(g, {{"huge.bin", 0, 0xFFFF'FFFF}});
             return std::vector<std::string>{g.data_path, g.out};
           },
       .console =
           [](const SmallGame& g) {
             return "extract to " + g.out + "\nextracting huge.bin (4,294,967,295 bytes)." +
                    error("can't read file.", g.data_path) + "\n";
           },
       .status = 1,
       .on_disk = [](const SmallGame& g) { return size_of(g.out + "huge.bin") == 32 * (6'000 + 12'800 + 50); }},
      {.name = "TrackNameLeavingTheOutputFolder",
       .setup =
           [](SmallGame& g) {
             rewrite_catalogue(g, {{"..\\evil.bin", 0, 100}});
             return std::vector<std::string>{"-e", g.data_path, g.out};
           },
       .console =
           [](const SmallGame& g) {
             return "extract to " + g.out + "\nextracting ..\\evil.bin (100 bytes)" +
                    error("unsafe file name.", g.out + "..\\evil.bin") + "\n";
           },
       .status = 1,
       .on_disk = [](const SmallGame& g) { return !test::file_exists(g.dir / "evil.bin"); }},
      // A folder is searched for the archive: an empty one holds none.
      {.name = "DataFileThatIsAFolder",
       .setup =
           [](SmallGame& g) {
             std::filesystem::remove(g.data_path);
             std::filesystem::create_directory(g.data_path);
             return std::vector<std::string>{"-l", g.data_path};
           },
       .console = [](const SmallGame& g) { return error("no TUNE_BK.DS in the folder.", g.data_path); },
       .status = 1},
      {.name = "CatalogueThatIsAFolder",
       .setup =
           [](SmallGame& g) {
             std::filesystem::remove(g.catalogue_path);
             std::filesystem::create_directory(g.catalogue_path);
             return std::vector<std::string>{"-l", g.data_path};
           },
       .console = [](const SmallGame& g) { return error("can't open file.", g.catalogue_path); },
       .status = kLineLength},
      {.name = "UnreadableDataFile",
       .setup =
           [](SmallGame& g) {
             chmod(g.data_path.c_str(), 0);
             return std::vector<std::string>{"-d", g.data_path, g.out};
           },
       .console = [](const SmallGame& g) { return error("can't open file.", g.data_path); },
       .status = kLineLength,
       .on_disk = [](const SmallGame& g) { return std::filesystem::is_empty(g.out + "bgm"); },
       .as_nobody = true},
      // Links are replaced, whatever they point to; the targets stay as they were.
      {.name = "LinksToAFolderAndToAReadOnlyFileAtOutputNames",
       .setup =
           [](SmallGame& g) {
             open_to_all({g.out, g.out + "bgm"});
             std::filesystem::create_directory(g.dir / "target");
             test::write_file(g.dir / "read-only", kEarlier);
             chmod((g.dir / "read-only").c_str(), 0444);
             std::filesystem::create_directory_symlink(g.dir / "target", g.out + "short.bin");
             std::filesystem::create_symlink(g.dir / "read-only", g.out + "x.y.z");
             return std::vector<std::string>{"-e", g.data_path, g.out};
           },
       .console = [](const SmallGame& g) { return "extract to " + g.out + "\n" + interleave_lines(".", ".", "."); },
       .status = 0,
       .on_disk =
           [](const SmallGame& g) {
             return std::filesystem::is_empty(g.dir / "target") && test::read_file(g.dir / "read-only") == kEarlier &&
                    !std::filesystem::is_symlink(g.out + "short.bin") && size_of(g.out + "short.bin") == 1'000 &&
                    !std::filesystem::is_symlink(g.out + "x.y.z") && size_of(g.out + "x.y.z") == 409'700;
           },
       .as_nobody = true},
      // A read-only file at an output's name is the user's: it is not replaced.
      {.name = "ReadOnlyFileAtAnOutputName",
       .setup =
           [](SmallGame& g) {
             open_to_all({g.out, g.out + "bgm"});
             test::write_file(g.out + "short.bin", kEarlier);
             chmod((g.out + "short.bin").c_str(), 0444);
             return std::vector<std::string>{"-e", g.data_path, g.out};
           },
       .console =
           [](const SmallGame& g) {
             return "extract to " + g.out + "\n" +
                    interleave_lines(".", ".", error("can't create file.", g.out + "short.bin"));
           },
       .status = 1,
       .on_disk = [](const SmallGame& g) { return test::read_file(g.out + "short.bin") == kEarlier; },
       .as_nobody = true},
      {.name = "UnreadableCatalogue",
       .setup =
           [](SmallGame& g) {
             chmod(g.catalogue_path.c_str(), 0);
             return std::vector<std::string>{"-e", g.data_path, g.out};
           },
       .console = [](const SmallGame& g) { return error("can't open file.", g.catalogue_path); },
       .status = kLineLength,
       .as_nobody = true},
  };
  return table;
}

class Faults : public ::testing::TestWithParam<Fault> {};

TEST_P(Faults, GiveTheirConsoleStatusAndFiles) {
  const Fault& fault = GetParam();
  if (fault.memory_over_listing && test::kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory passes any limit";
  SmallGame game;
  const std::vector<std::string> arguments = fault.setup(game);
  test::RunOptions options;
  options.file_size_limit = fault.file_size_limit;
  options.as_nobody = fault.as_nobody;
  if (fault.memory_over_listing) options.memory_limit = listing_address_space() + *fault.memory_over_listing;
  options.environment = fault.environment;
  const test::RunResult result = test::run_tool(arguments, options);
  const std::string console = fault.console(game);
  EXPECT_EQ(kBanner + console, result.output);
  EXPECT_EQ(fault.status == kLineLength ? static_cast<int>(console.size()) : fault.status, result.status);
  EXPECT_TRUE(fault.on_disk(game));
  // A failed track never leaves its temporary file behind.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(game.dir.path())) {
    EXPECT_NE('.', entry.path().filename().string().front()) << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Faults, ::testing::ValuesIn(faults()),
                         [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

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
  block.set_pair(0, kSilentFrameA, kSilentFrameB);
  test::TempDir dir;
  test::write_file(dir / "TUNE_BK.DS", block.bytes);
  test::write_file(dir / "KOVA_318.42", test::build_catalogue({{"odd.bin", 0, 409'600}}));
  const std::string out = dir.path() + "/";

  for (const char* mode : {"-e", test::kNoOption, "-d"}) {
    const auto result = test::run_tool(test::with_option(mode, {dir / "TUNE_BK.DS", out}));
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

// The PCM of `pairs` frame pairs of a block, decoded from `history`, which goes on.
Bytes decode_pairs(const test::Block& block, std::size_t pairs, DecoderHistory& history) {
  Bytes pcm(pairs * kPcmBytesPerPair);
  const BlockView view(block.bytes.data(), kStreamBlockSize);
  for (std::size_t i = 0; i < pairs; ++i) {
    decode_frame_pair(FrameView(frame_at(left_half(view), i), kAdpcmFrameSize),
                      FrameView(frame_at(right_half(view), i), kAdpcmFrameSize),
                      std::span<std::uint8_t, kPcmBytesPerPair>(pcm.data() + i * kPcmBytesPerPair, kPcmBytesPerPair),
                      history);
  }
  return pcm;
}

// A track whose WAV write fails hands on to the next track the history it reached
// pair after pair: the pair whose sample found the buffer after the failed one full
// is the last decoded, on any number of threads, however many writes wait, with the
// write thread or without it. The next track begins on predicting frames, so its
// samples show that history; it is long enough to be decoded in stretches, so that
// a block of the failed track still on its way would show in it too.
TEST(Faults, AFailedWavWriteHandsOnTheHistoryOfTheNextHandOver) {
  test::TempDir dir;
  const test::Block one[] = {test::Block(5), test::Block(6), test::Block(7), test::Block(8)};
  constexpr std::size_t kNextPairs = 3'000;
  test::Block next;
  next.set_pairs(0, 100, test::make_frame(1, 12, 0), test::make_frame(1, 12, 2));
  for (std::size_t i = 100; i < kNextPairs; ++i) {
    const auto seed = static_cast<unsigned>(i);
    next.set_pair(i, test::plain_frame(seed), test::plain_frame(seed + 7));
  }
  next.set_pairs(kNextPairs, kFramesPerHalf, kZeroFrame, kZeroFrame);
  test::write_file(dir / "TUNE_BK.DS", test::concat_blocks({one[0], one[1], one[2], one[3], next}));
  test::write_file(dir / "KOVA_318.42",
                   test::build_catalogue({{"one.bin", 0, 1'638'400}, {"two.bin", 1'638'400, 409'600}}));
  constexpr std::uint64_t kWrite = 1'048'578;
  for (const std::uint64_t failed : {0u, 2u}) {  // the write of one.wav that fails
    // The hand-over after the failed write comes with the sample at the start of the
    // buffer after that one.
    std::size_t pairs = (failed + 2) * kWrite / kPcmBytesPerPair + 1;
    DecoderHistory history;
    for (const test::Block& block : one) {
      const std::size_t here = std::min(pairs, kFramesPerHalf);
      decode_pairs(block, here, history);
      pairs -= here;
    }
    const Bytes pcm = decode_pairs(next, kNextPairs, history);
    // 0 stands for one thread without its write thread, which a memory limit keeps
    // from starting (its stack takes 8 MB): the writes are made in place and must
    // tell a failure alike.
    for (const unsigned threads : {1u, 2u, 7u, 0u}) {
      if (threads == 0 && test::kSanitized) continue;
      const std::string out = dir / ("out" + std::to_string(failed) + "-" + std::to_string(threads)) + "/";
      std::filesystem::create_directory(out);
      test::RunOptions options;
      options.file_size_limit = 44 + (failed + 1) * kWrite - 1;
      options.environment = {{"TAVRIK_THREADS", std::to_string(std::max(threads, 1u))}};
      if (threads == 0) options.memory_limit = listing_address_space() + 5 * kMiB;
      const auto result = test::run_tool({"-d", dir / "TUNE_BK.DS", out}, options);
      EXPECT_EQ(1, result.status) << result.output;
      EXPECT_FALSE(test::file_exists(out + "one.wav"));
      const Bytes two = test::read_file(out + "two.wav");
      ASSERT_EQ(44u + pcm.size(), two.size());
      EXPECT_EQ(pcm, Bytes(two.begin() + 44, two.end())) << threads << " threads, write " << failed << " failed";
    }
  }
}

}  // namespace
}  // namespace tavrik
