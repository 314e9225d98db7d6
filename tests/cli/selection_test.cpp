// Tracks for scripts and players, through the built tool: the JSON listing read by
// a real parser, every form of --track, chosen tracks decoded to the bytes of a
// full run, and one track through a pipe into flac and back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "sample/sample_game.h"
#include "stream/stream_layout.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace tavrik {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Runs a command under bash; its exit status.
int bash(const std::string& command) {
  const int status = std::system(("bash -c '" + command + "'").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A path in double quotes, for bash.
std::string quoted(const std::string& path) {
  std::string text = "\"";
  text += path;
  text += "\"";
  return text;
}

std::string hex_of(std::string_view bytes) {
  std::string hex;
  char digits[3];
  for (const char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
    hex += digits;
  }
  return hex;
}

// What a JSON parser reads in the tool's document: a line a track (index, name's
// bytes, name as UTF-8, offset, size, past the end, sample frames, the WAV's name,
// and its bytes where the name is not UTF-8), then a line of the errors.
std::string parsed(const std::string& json_path) {
  const std::string script = json_path + ".py";
  const std::string program =
      "import json, sys\n"
      "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
      "for t in d['tracks']:\n"
      "    print(t['index'], t['name_bytes'], t['name'].encode('utf-8').hex(), t['offset'], t['size'],\n"
      "          t['past_end'], t['sample_frames'], t['outputs']['decode'], t.get('outputs_bytes', {}).get('decode'))\n"
      "print('errors:', d['errors'])\n";
  test::write_file(script, Bytes(program.begin(), program.end()));
  const std::string out = json_path + ".txt";
  EXPECT_EQ(0, std::system(("python3 '" + script + "' '" + json_path + "' > '" + out + "'").c_str())) << json_path;
  return text_of(test::read_file(out));
}

// The name as the document holds it: valid UTF-8 kept, each other byte U+FFFD.
std::string as_text(const std::string& name) {
  std::string text;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      text.push_back(name[i]);
    } else if ((c & 0xE0) == 0xC0 && c >= 0xC2 && i + 1 < name.size() && (name[i + 1] & 0xC0) == 0x80) {
      text += name.substr(i++, 2);
    } else {
      text += "\xEF\xBF\xBD";
    }
  }
  return text;
}

struct GameOnDisk {
  test::TempDir dir;
  std::string data = dir / "TUNE_BK.DS";
  explicit GameOnDisk(const sample::SampleGame& game) { EXPECT_TRUE(sample::write_sample_game(game, dir.path())); }
};

// The JSON of the sample and stress games and of one whose names are hostile: it
// parses, holds the catalogue, and gives each track the length -d writes.
TEST(Json, HoldsTheCatalogueAndTheLengthsDecodingWrites) {
  sample::SampleGame hostile = sample::build_sample_game(sample::GameSize::Small);
  const std::vector<std::string> names = {"q\"uote\".bin",       "back\\\\slash\\.bin", "ctl\x01\x1f\x7f\\ctl.bin",
                                          "bad\xff\xfe\xc3.bin", "sjis\x82\xa0.bin",    "caf\xc3\xa9.bin"};
  std::vector<test::CatalogueTrack> tracks;
  for (std::size_t i = 0; i < names.size(); ++i) {
    tracks.push_back({names[i], hostile.tracks[i].data_offset, hostile.tracks[i].size});
  }
  tracks.push_back({"past.bin", 20'000'000, 409'600});
  hostile.catalogue = test::build_catalogue(tracks);
  for (const auto& [what, game] :
       {std::pair{"sample", sample::build_sample_game(sample::GameSize::Small)},
        std::pair{"stress", sample::build_sample_game(sample::GameSize::Stress)}, std::pair{"hostile", hostile}}) {
    const GameOnDisk disk(game);
    const std::string json = disk.dir / "listing.json";
    const int status = bash(quoted(test::tool_path()) + " --json " + quoted(disk.data) + " > " + quoted(json));
    const std::string wavs = disk.dir / "wavs/";
    test::run_tool({"-d", disk.data, wavs});
    // The catalogue as the tool read it, each track's length from the WAV -d wrote.
    std::vector<test::CatalogueTrack> expected =
        std::string(what) == "hostile" ? tracks : std::vector<test::CatalogueTrack>{};
    if (expected.empty()) {
      for (const auto& track : game.tracks) expected.push_back({track.name, track.data_offset, track.size});
    }
    std::ostringstream lines;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const auto& track = expected[i];
      std::string wav_name = track.name.substr(track.name.rfind('\\') + 1);
      wav_name = wav_name.substr(0, wav_name.rfind('.')) + ".wav";
      const std::string wav = wavs + wav_name;
      const std::size_t frames = (fs::file_size(wav) - 44) / 4;
      const bool past = track.data_offset + track.size > game.data.size();
      lines << i + 1 << " " << hex_of(track.name) << " " << hex_of(as_text(track.name)) << " " << track.data_offset
            << " " << track.size << " " << (past ? "True" : "False") << " " << frames << " " << as_text(wav_name) << " "
            << (as_text(wav_name) == wav_name ? "None" : hex_of(wav_name)) << "\n";
    }
    const bool short_dump = std::string(what) == "hostile";
    lines << "errors: " << (short_dump ? "[\"can't read file. (" + disk.data + ")\"]" : "[]") << "\n";
    std::string got = parsed(json);
    // Python shows the errors with its own quotes.
    for (std::size_t at; (at = got.find("'")) != std::string::npos;) got[at] = '"';
    for (std::size_t at; (at = got.find("\"t read")) != std::string::npos;) got.replace(at, 7, "'t read");
    EXPECT_EQ(lines.str(), got) << what;
    EXPECT_EQ(short_dump ? 1 : 0, status) << what;
  }
}

const sample::SampleGame& small_game() {
  static const sample::SampleGame game = sample::build_sample_game(sample::GameSize::Small);
  return game;
}

// The names of the tracks a run of -l with these selections lists.
std::string listed(const std::string& data, const std::vector<std::string>& selections, int& status) {
  std::vector<std::string> arguments = {"-l", data};
  for (const auto& selection : selections) arguments.insert(arguments.end(), {"--track", selection});
  const auto run = test::run_tool(arguments);
  status = run.status;
  std::string names;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" 0x") != std::string::npos) names += line.substr(0, line.find(' ')) + " ";
  }
  return names;
}

TEST(Selection, EveryFormChoosesItsTracksInCatalogueOrder) {
  const GameOnDisk disk(small_game());
  const struct {
    std::vector<std::string> selections;
    std::string names;
  } cases[] = {
      {{"3"}, "bgm\\boss.theme.bin "},
      {{"2-4"}, "stage1.bgm.bin bgm\\boss.theme.bin town.bin "},
      {{"bgm\\*"}, "bgm\\title.bin bgm\\boss.theme.bin "},
      {{"*.bin", "--track=1"},
       "bgm\\title.bin stage1.bgm.bin bgm\\boss.theme.bin town.bin ending.credits.bin jingle.bin "},
      {{"6", "1"}, "bgm\\title.bin jingle.bin "},
  };
  for (const auto& row : cases) {
    std::vector<std::string> selections = row.selections;
    if (selections.size() == 2 && selections[1].starts_with("--track=")) selections[1] = selections[1].substr(8);
    int status = -1;
    EXPECT_EQ(row.names, listed(disk.data, selections, status)) << row.selections[0];
    EXPECT_EQ(0, status);
  }
  // Nothing chosen: one line, status 1, and no file written.
  for (const char* mode : {"-l", "-e", "-d"}) {
    const auto run = test::run_tool({mode, disk.data, disk.dir / "out", "--track", "BGM*"});
    EXPECT_EQ(1, run.status) << mode;
    EXPECT_NE(std::string::npos, run.output.find("\nerror : --track chose no track. (the game has 6 tracks)\n"))
        << run.output;
    EXPECT_TRUE(!fs::exists(disk.dir / "out") || fs::is_empty(disk.dir / "out")) << mode;
  }
  // A number too large to read is an error naming the selection, not a glob.
  for (const char* selection : {"99999999999999999999", "2-99999999999999999999"}) {
    const auto run = test::run_tool({"-d", disk.data, disk.dir / "out", "--track", selection});
    EXPECT_EQ(1, run.status) << selection;
    EXPECT_EQ("Kestralune ver.0.2 by Mirobe.\n\nerror : --track number too large. (" + std::string(selection) + ")\n",
              run.output);
  }
}

// Each track alone, and a few together, decode to the bytes of a full run: the
// history they start from is found from the tracks before them, on the games where
// it matters (the stress game's every filter, the fading game's never meeting).
TEST(Selection, ChosenTracksDecodeToTheBytesOfAFullRun) {
  for (const auto size : {sample::GameSize::Small, sample::GameSize::Stress, sample::GameSize::NeverMeet}) {
    const sample::SampleGame game = sample::build_sample_game(size);
    const GameOnDisk disk(game);
    const std::string full = disk.dir / "full/";
    ASSERT_EQ(0, test::run_tool({"-d", disk.data, full}).status);
    std::vector<std::vector<std::string>> choices;
    for (std::size_t i = 1; i <= game.tracks.size(); ++i) choices.push_back({std::to_string(i)});
    if (game.tracks.size() >= 3) {
      choices.push_back({"1", "3"});
      choices.push_back({"2-3"});
    }
    for (const auto& choice : choices) {
      const std::string out = disk.dir / "chosen/";
      fs::remove_all(out);
      std::vector<std::string> arguments = {"-d", disk.data, out};
      for (const auto& selection : choice) arguments.insert(arguments.end(), {"--track", selection});
      const auto run = test::run_tool(arguments);
      ASSERT_EQ(0, run.status) << choice.front() << " in game " << static_cast<int>(size) << "\n" << run.output;
      for (const auto& entry : fs::directory_iterator(out)) {
        EXPECT_EQ(test::read_file(full + entry.path().filename().string()), test::read_file(entry.path()))
            << entry.path().filename() << " of " << choice.front() << " in game " << static_cast<int>(size);
      }
    }
  }
}

// A game where two tracks decode to one WAV name: a whole -d refuses the second
// without decoding it, so that it leaves the history as it was. A track chosen
// alone (to a file or a pipe) starts from that history, and a replace given the
// WAVs -d wrote (less the name two tracks share) changes nothing.
TEST(Selection, ATrackAfterANameClashDecodesAsInAFullRun) {
  // Tracks of a block each over the stress game's frames of every filter, so that
  // each track's start depends on which tracks before it were decoded.
  sample::SampleGame clashing = sample::build_sample_game(sample::GameSize::Stress);
  constexpr std::uint32_t kBlock = kStreamBlockSize;
  const std::vector<test::CatalogueTrack> tracks = {{"first.bin", 0, kBlock},
                                                    {"other\\first.bin", kBlock, kBlock},
                                                    {"second.bin", 2 * kBlock, kBlock},
                                                    {"third.bin", 3 * kBlock, kBlock}};
  constexpr std::size_t kClash = 1;
  clashing.catalogue = test::build_catalogue(tracks);
  const GameOnDisk disk(clashing);
  const std::string full = disk.dir / "full/";
  const auto whole = test::run_tool({"-d", disk.data, full});
  EXPECT_EQ(1, whole.status);
  EXPECT_NE(std::string::npos, whole.output.find("error : file name used twice.")) << whole.output;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (i == kClash) continue;
    const std::string wav = disk.dir / ("track" + std::to_string(i + 1) + ".wav");
    ASSERT_EQ(0, bash(quoted(test::tool_path()) + " -d " + quoted(disk.data) + " - --track " + std::to_string(i + 1) +
                      " 2>/dev/null > " + quoted(wav)));
    std::string name = tracks[i].name.substr(tracks[i].name.rfind('\\') + 1);
    name = name.substr(0, name.rfind('.')) + ".wav";
    EXPECT_EQ(test::read_file(full + name), test::read_file(wav)) << name;
  }
  const Bytes data = test::read_file(disk.data);
  const Bytes catalogue = test::read_file(disk.dir / "KOVA_318.42");
  fs::remove(full + "first.wav");
  const auto replaced = test::run_tool({"-r", disk.data, full});
  EXPECT_EQ(0, replaced.status) << replaced.output;
  EXPECT_EQ(std::string::npos, replaced.output.find("replacing")) << replaced.output;
  EXPECT_EQ(data, test::read_file(disk.data));
  EXPECT_EQ(catalogue, test::read_file(disk.dir / "KOVA_318.42"));
}

// A WAV is never poured onto a terminal: one line, status 1, no RIFF.
TEST(Selection, AWavIsNotWrittenToATerminal) {
  const GameOnDisk disk(small_game());
  const std::string seen = disk.dir / "seen.txt";
  const std::string script =
      "import os, pty, sys\n"
      "status = pty.spawn(sys.argv[1:], lambda fd: os.read(fd, 65536))\n"
      "sys.exit(os.waitstatus_to_exitcode(status))\n";
  test::write_file(disk.dir / "on_terminal.py", Bytes(script.begin(), script.end()));
  const int status = bash("python3 " + quoted(disk.dir / "on_terminal.py") + " " + quoted(test::tool_path()) + " -d " +
                          quoted(disk.data) + " - --track 1 > " + quoted(seen));
  EXPECT_EQ(1, status);
  const std::string text = text_of(test::read_file(seen));
  EXPECT_NE(std::string::npos, text.find("error : standard output is a terminal.")) << text;
  EXPECT_EQ(std::string::npos, text.find("RIFF"));
}

// One track to standard output, the console on standard error: a WAV flac reads,
// whose samples are the file's; more than one track refused; a reader that stops
// early ends the run quietly, as pipes do.
TEST(Selection, OneTrackThroughAPipeIntoFlacAndBack) {
  const GameOnDisk disk(small_game());
  const std::string tool = test::tool_path();
  const std::string full = disk.dir / "full/";
  ASSERT_EQ(0, test::run_tool({"-d", disk.data, full}).status);
  const std::string flac = disk.dir / "town.flac";
  const std::string back = disk.dir / "back.wav";
  const std::string errors = disk.dir / "errors.txt";
  ASSERT_EQ(0, bash("set -o pipefail; " + quoted(tool) + " -d --track 4 " + quoted(disk.data) + " - 2> " +
                    quoted(errors) + " | flac -s -f -o " + quoted(flac) + " -"));
  ASSERT_EQ(0, bash("flac -s -d -f -o " + quoted(back) + " " + quoted(flac)));
  const Bytes file = test::read_file(full + "town.wav");
  const Bytes round_trip = test::read_file(back);
  ASSERT_GE(round_trip.size(), 44u);
  EXPECT_EQ(Bytes(file.begin() + 44, file.end()),
            Bytes(round_trip.end() - static_cast<std::ptrdiff_t>(file.size() - 44), round_trip.end()));
  EXPECT_EQ(file.size(), round_trip.size());
  EXPECT_EQ("Kestralune ver.0.2 by Mirobe.\n\ndecodeing town.bin (7,168,044 bytes).......\n",
            text_of(test::read_file(errors)));
  // The pipe's bytes are the file's, header and all.
  const std::string piped = disk.dir / "piped.wav";
  ASSERT_EQ(0, bash(quoted(tool) + " -d " + quoted(disk.data) + " - --track town.bin 2>/dev/null > " + quoted(piped)));
  EXPECT_EQ(file, test::read_file(piped));

  const auto two = test::run_tool({"-d", disk.data, "-", "--track", "1-2"});
  EXPECT_EQ(1, two.status);
  EXPECT_EQ(std::string::npos, two.output.find("RIFF"));
  // A reader that takes 100 bytes: the tool ends by the broken pipe, with nothing more said.
  EXPECT_EQ(141, bash("set -o pipefail; " + quoted(tool) + " -d --track 3 " + quoted(disk.data) + " - 2> " +
                      quoted(errors) + " | head -c 100 > /dev/null"));
  EXPECT_EQ(std::string::npos, text_of(test::read_file(errors)).find("error"));
}

}  // namespace
}  // namespace tavrik
