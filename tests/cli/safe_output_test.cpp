// What a run leaves on disk when it is interrupted, fails, or meets a folder that
// holds earlier files, links, its own inputs or another run: files appear whole
// or not at all, and nothing the user had is lost.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "support/fixtures.h"
#include "support/process.h"

namespace tavrik {
namespace {

using test::Bytes;
using test::SmallGame;
namespace fs = std::filesystem;

constexpr const char* kBanner = "Kestralune ver.0.2 by Mirobe.\n\n";

// Every file below a folder, by its path inside it, with its size.
std::map<std::string, std::uintmax_t> listing(const std::string& folder) {
  std::map<std::string, std::uintmax_t> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_symlink()) {
      files[entry.path().string().substr(folder.size())] = 0;
    } else if (entry.is_regular_file()) {
      files[entry.path().string().substr(folder.size())] = entry.file_size();
    }
  }
  return files;
}

bool has_temporary_file(const std::string& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().front() == '.') return true;
  }
  return false;
}

const Bytes kEarlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};

// Whether the run has a file open in the folder that had no name when it was
// made (Linux shows it as "<folder>/#<inode> (deleted)", even once it is named),
// other than the file at `named`.
bool has_unnamed_file_open(int run, const std::string& folder, const std::string& named) {
  struct stat status {};
  const unsigned long long named_inode = stat(named.c_str(), &status) == 0 ? status.st_ino : 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(run) + "/fd", error)) {
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (target.rfind(folder + "#", 0) != 0 || !target.ends_with(" (deleted)")) continue;
    if (std::stoull(target.substr(folder.size() + 1)) != named_inode) return true;
  }
  return false;
}

// Waits until the run writes the track after `first`: the first one's file is
// whole under its name, and the next one is open, unnamed or under a temporary name
// that begins with the prefix.
bool wait_for_temporary(int run, const std::string& folder, const std::string& first, const std::string& prefix) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(folder + first)) {
      if (has_unnamed_file_open(run, folder, folder + first)) return true;
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// A game whose second track is long enough to be caught while it is written: a
// block of music, then a gigabyte of holes (zero frames, which the gate stops at at
// once, so that the writers go on reading while the file stays open).
struct LongGame {
  test::TempDir dir;
  std::string data_path = dir / "TUNE_BK.DS";
  std::string out = dir / "out/";
  test::Block first = test::known_block();
  static constexpr std::uint32_t kLongSize = 2'900 * 409'600;  // the longest a WAV header allows, nearly
  LongGame() {
    test::write_file(data_path, first.bytes);
    fs::resize_file(data_path, 409'600 + std::uint64_t{kLongSize});
    test::write_file(dir / "KOVA_318.42",
                     test::build_catalogue({{"first.bin", 0, 409'600}, {"long.bin", 409'600, kLongSize}}));
    fs::create_directory(out);
  }
};

struct Mode {
  const char* option;
  const char* first_file;
  const char* long_file;
};
constexpr Mode kModes[] = {
    {"-e", "first.bin", "long.bin"}, {test::kNoOption, "first.bin", "long.bin"}, {"-d", "first.wav", "long.wav"}};

TEST(SafeOutput, EachSignalRemovesTheTrackInProgressAndKeepsTheRest) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    for (const Mode& mode : kModes) {
      const std::string what = std::string(strsignal(signal_number)) + " " + mode.option;
      LongGame game;
      test::write_file(game.out + mode.long_file, kEarlier);
      const int run = test::start_tool(test::with_option(mode.option, {game.data_path, game.out}), game.dir / "log",
                                       game.dir / "errors");
      ASSERT_TRUE(wait_for_temporary(run, game.out, mode.first_file, std::string(".") + mode.long_file)) << what;
      kill(run, signal_number);
      const int status = test::wait_for_tool(run);
      const Bytes errors = test::read_file(game.dir / "errors");
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
          << what << " status " << status << ": " << std::string(errors.begin(), errors.end());
      EXPECT_FALSE(has_temporary_file(game.out)) << what;
      EXPECT_EQ(kEarlier, test::read_file(game.out + mode.long_file)) << what;
      const Bytes first = test::read_file(game.out + mode.first_file);
      if (std::string(mode.option) == "-e") {
        EXPECT_EQ(game.first.bytes, first) << what;
      } else if (std::string(mode.option) == "-d") {
        EXPECT_EQ(44u + 12'800 * 112, first.size()) << what;
      } else {
        EXPECT_EQ(test::interleave(game.first, 12'800), first) << what;
      }
      EXPECT_EQ(2u, listing(game.out).size()) << what;
    }
  }
}

// A hangup that the caller ignores (nohup) stays ignored: the run goes on, and its
// file in progress stays.
TEST(SafeOutput, AnIgnoredHangupNeitherEndsTheRunNorRemovesItsFile) {
  LongGame game;
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGHUP, &ignore, &before);  // the child inherits it, as under nohup
  const int run = test::start_tool({"-d", game.data_path, game.out}, game.dir / "log", game.dir / "errors");
  sigaction(SIGHUP, &before, nullptr);
  ASSERT_TRUE(wait_for_temporary(run, game.out, "first.wav", ".long.wav"));
  kill(run, SIGHUP);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  EXPECT_EQ(0, waitpid(run, &status, WNOHANG)) << "the run ended on a hangup it was told to ignore";
  EXPECT_TRUE(wait_for_temporary(run, game.out, "first.wav", ".long.wav"));
  kill(run, SIGKILL);
  test::wait_for_tool(run);
}

// A log shows each track as it ends: a killed run leaves what it had said, and no
// file of the track it was writing.
TEST(SafeOutput, AKilledRunLeavesItsLogUpToTheTrackInProgress) {
  LongGame game;
  const int run = test::start_tool({game.data_path, game.out}, game.dir / "log", game.dir / "errors");
  ASSERT_TRUE(wait_for_temporary(run, game.out, "first.bin", ".long.bin"));
  kill(run, SIGKILL);
  test::wait_for_tool(run);
  EXPECT_FALSE(has_temporary_file(game.out));
  const Bytes log = test::read_file(game.dir / "log");
  const std::string expected =
      std::string(kBanner) + "extract to " + game.out + "\nextracting first.bin (409,600 bytes).\n";
  EXPECT_EQ(expected, std::string(log.begin(), log.begin() + std::min(log.size(), expected.size())));
}

// A failed write leaves the earlier file of that name as it was, and no temporary file.
TEST(SafeOutput, AFailedTrackKeepsTheEarlierFile) {
  SmallGame game;
  test::write_file(game.out + "bgm/title.bin", kEarlier);
  test::RunOptions options;
  options.file_size_limit = 300'000;
  const auto result = test::run_tool({"-e", game.data_path, game.out}, options);
  EXPECT_EQ(1, result.status);
  EXPECT_NE(std::string::npos, result.output.find("error : can't write file. (" + game.out + "bgm\\title.bin)"));
  EXPECT_EQ(kEarlier, test::read_file(game.out + "bgm/title.bin"));
  EXPECT_FALSE(has_temporary_file(game.out));
  EXPECT_EQ((std::map<std::string, std::uintmax_t>{{"bgm/title.bin", 7}, {"short.bin", 1'000}}), listing(game.out));
}

// A track named like an input, written into the game's folder, would replace it.
TEST(SafeOutput, InputsAreNeverOutputs) {
  const struct {
    const char* what;
    std::string name;
    std::string folder_suffix;
  } cases[] = {
      {"the data file", "TUNE_BK.DS", ""},
      {"the catalogue", "KOVA_318.42", ""},
      {"the data file through ./", "TUNE_BK.DS", "./"},
      {"a hard link to the data file", "link.DS", ""},
  };
  for (const auto& c : cases) {
    SmallGame game;
    test::write_file(game.catalogue_path, test::build_catalogue({{c.name, 0, 409'600}, {"after.bin", 409'600, 100}}));
    fs::create_hard_link(game.data_path, game.dir / "link.DS");
    const Bytes data_before = test::read_file(game.data_path);
    const Bytes catalogue_before = test::read_file(game.catalogue_path);
    const std::string folder = game.dir / c.folder_suffix;
    for (const char* option : {"-e", test::kNoOption}) {
      const auto result = test::run_tool(test::with_option(option, {game.data_path, folder}));
      EXPECT_EQ(1, result.status) << c.what;
      EXPECT_NE(std::string::npos,
                result.output.find("extracting " + c.name + " (409,600 bytes)error : unsafe file name. (" + folder +
                                   c.name + ")\n"))
          << c.what << result.output;
      EXPECT_NE(std::string::npos, result.output.find("extracting after.bin (100 bytes).\n")) << c.what;
    }
    EXPECT_EQ(data_before, test::read_file(game.data_path)) << c.what;
    EXPECT_EQ(catalogue_before, test::read_file(game.catalogue_path)) << c.what;
    EXPECT_FALSE(has_temporary_file(game.dir.path())) << c.what;
  }
}

// A link at an output's name is replaced, never written through.
TEST(SafeOutput, LinksAtOutputNamesAreReplaced) {
  SmallGame game;
  const std::string outside = game.dir / "outside.txt";
  test::write_file(outside, kEarlier);
  fs::create_symlink(outside, game.out + "short.bin");
  fs::create_symlink(game.dir / "nowhere.txt", game.out + "x.y.z");  // dangling
  const auto result = test::run_tool({"-e", game.data_path, game.out});
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(kEarlier, test::read_file(outside));
  EXPECT_FALSE(test::file_exists(game.dir / "nowhere.txt"));
  EXPECT_FALSE(fs::is_symlink(game.out + "short.bin"));
  EXPECT_EQ(game.slice(819'200, 1'000), test::read_file(game.out + "short.bin"));
  EXPECT_EQ(game.slice(409'600, 409'700), test::read_file(game.out + "x.y.z"));

  // A link to a file this run has just written is a name of its own: replaced as
  // any other, not taken for that file and refused as used twice.
  SmallGame again;
  fs::create_symlink(again.out + "bgm/title.bin", again.out + "x.y.z");
  const auto rerun = test::run_tool({"-e", again.data_path, again.out});
  EXPECT_EQ(0, rerun.status) << rerun.output;
  EXPECT_FALSE(fs::is_symlink(again.out + "x.y.z"));
  EXPECT_EQ(again.slice(409'600, 409'700), test::read_file(again.out + "x.y.z"));
  EXPECT_EQ(again.slice(0, 409'600), test::read_file(again.out + "bgm/title.bin"));
}

// Two runs into one folder: each file is whole, one run's or the other's.
TEST(SafeOutput, ConcurrentRunsLeaveWholeFiles) {
  SmallGame game;
  const std::map<std::string, std::pair<Bytes, Bytes>> possible = {
      {"bgm/title.bin", {game.slice(0, 409'600), test::interleave(game.first, 6'000)}},
      {"x.y.z",
       {game.slice(409'600, 409'700),
        [&] {
          Bytes both = test::interleave(game.second, 12'800);
          const Bytes tail = test::interleave(game.third, 50);
          both.insert(both.end(), tail.begin(), tail.end());
          return both;
        }()}},
      {"short.bin", {game.slice(819'200, 1'000), test::interleave(game.third, 50)}},
  };
  for (int round = 0; round < 10; ++round) {
    const int raw = test::start_tool({"-e", game.data_path, game.out}, game.dir / "log-e", game.dir / "errors-e");
    const int interleaved = test::start_tool({game.data_path, game.out}, game.dir / "log", game.dir / "errors");
    EXPECT_EQ(0, WEXITSTATUS(test::wait_for_tool(raw)));
    EXPECT_EQ(0, WEXITSTATUS(test::wait_for_tool(interleaved)));
    for (const auto& [file, pair] : possible) {
      const Bytes bytes = test::read_file(game.out + file);
      EXPECT_TRUE(bytes == pair.first || bytes == pair.second) << file << " round " << round;
    }
    EXPECT_FALSE(has_temporary_file(game.out));
  }
}

// Two tracks that would publish to one path: the second is refused, unless it is
// the same entry again.
TEST(SafeOutput, OneOutputNameOneTrack) {
  SmallGame game;
  test::write_file(game.catalogue_path, test::build_catalogue({{"bgm\\title.bin", 0, 409'600},
                                                               {"title.adp", 409'600, 409'600},
                                                               {"bgm\\title.bin", 0, 409'600},
                                                               {"short.bin", 819'200, 1'000}}));
  const auto result = test::run_tool({"-d", game.data_path, game.out});
  EXPECT_EQ(1, result.status);
  EXPECT_EQ(std::string(kBanner) + "decode to " + game.out + "\n" + "decodeing bgm\\title.bin (1,433,644 bytes).\n" +
                "decodeing title.adp (1,433,644 bytes)\nerror : file name used twice. (" + game.out + "title.wav)\n" +
                "decodeing bgm\\title.bin (1,433,644 bytes).\n" + "decodeing short.bin (3,516 bytes).\n",
            result.output);
  EXPECT_EQ(44u + 6'000 * 112, test::read_file(game.out + "title.wav").size());
  // The refused track decoded nothing: short.bin goes on from the first track's history.
  EXPECT_FALSE(has_temporary_file(game.out));
}

// The listing is the whole output of -l: a listing that cannot be written fails.
TEST(SafeOutput, AConsoleThatCannotBeWrittenFailsTheRun) {
  const SmallGame game;
  const int run = test::start_tool({"-l", game.data_path}, "/dev/full", game.dir / "errors");
  const int status = test::wait_for_tool(run);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  const Bytes errors = test::read_file(game.dir / "errors");
  EXPECT_EQ("error : can't write standard output. (No space left on device)\n",
            std::string(errors.begin(), errors.end()));
}

// Control bytes of a name never reach the terminal, nor a file name.
TEST(SafeOutput, ControlBytesInNamesAreShownAndRefused) {
  SmallGame game;
  test::write_file(game.catalogue_path, test::build_catalogue({{"a\x1b[31m\n.bin", 0, 100}}));
  const auto listed = test::run_tool({"-l", game.data_path});
  EXPECT_NE(std::string::npos, listed.output.find("a?[31m?.bin" + std::string(28, ' ') + "100 0x00000000\n"));
  EXPECT_EQ(0, listed.status);
  const auto written = test::run_tool({"-e", game.data_path, game.out});
  EXPECT_EQ(std::string(kBanner) + "extract to " + game.out +
                "\nextracting a?[31m?.bin (100 bytes)error : unsafe file name. (" + game.out + "a?[31m?.bin)\n\n",
            written.output);
  EXPECT_EQ(1, written.status);
  EXPECT_TRUE(fs::is_empty(game.out + "bgm"));
  EXPECT_EQ(1u, std::distance(fs::directory_iterator(game.out), fs::directory_iterator{}));
}

}  // namespace
}  // namespace tavrik
