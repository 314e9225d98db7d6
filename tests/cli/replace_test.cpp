// Music put back into the sample game through the built tool: the round trip, a
// WAV folder left as -d wrote it, every WAV refused, music that -d would cut, a
// disc image, and runs killed at every step of the writing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "catalogue/catalogue.h"
#include "output/track_name.h"
#include "sample/sample_game.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "util/little_endian.h"
#include "writers/writers.h"

namespace tavrik {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

const sample::SampleGame& small_game() {
  static const sample::SampleGame game = sample::build_sample_game(sample::GameSize::Small);
  return game;
}

// The sample game's tracks by their place in the catalogue.
enum Track { kTitle, kStage1, kBoss, kTown, kEnding, kJingle };

// A WAV file's fields, the tool's own format unless a row says otherwise.
struct WavForm {
  std::uint16_t tag = 1;
  std::uint16_t channels = 2;
  std::uint32_t rate = 44'100;
  std::uint16_t bits = 16;
  std::uint16_t sub_format = 0;  // for an extensible format chunk (tag 0xFFFE)
  std::int64_t riff_size_change = 0;
  bool data = true;
};

void put_u32(Bytes& bytes, std::uint32_t value) {
  bytes.resize(bytes.size() + 4);
  write_u32le(bytes.data() + bytes.size() - 4, value);
}
void put_u16(Bytes& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}
void put_tag(Bytes& bytes, const char* tag) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(tag[i]));
}

// A WAV of the samples (left and right alternating), with an unknown chunk first.
Bytes wav_of(const std::vector<std::int16_t>& samples, const WavForm& form = {}) {
  Bytes bytes;
  put_tag(bytes, "RIFF");
  put_u32(bytes, 0);
  put_tag(bytes, "WAVE");
  put_tag(bytes, "LIST");
  put_u32(bytes, 5);
  put_tag(bytes, "INFO");
  bytes.push_back(0);
  bytes.push_back(0);  // the odd chunk's pad byte
  put_tag(bytes, "fmt ");
  const bool extensible = form.tag == 0xFFFE;
  put_u32(bytes, extensible ? 40 : 16);
  put_u16(bytes, form.tag);
  put_u16(bytes, form.channels);
  put_u32(bytes, form.rate);
  put_u32(bytes, form.rate * form.channels * form.bits / 8);
  put_u16(bytes, static_cast<std::uint16_t>(form.channels * form.bits / 8));
  put_u16(bytes, form.bits);
  if (extensible) {
    put_u16(bytes, 22);
    put_u16(bytes, form.bits);
    put_u32(bytes, 3);
    put_u16(bytes, form.sub_format);
    for (const std::uint8_t byte :
         {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) {
      bytes.push_back(byte);
    }
  }
  if (form.data) {
    put_tag(bytes, "data");
    put_u32(bytes, static_cast<std::uint32_t>(samples.size() * 2));
    for (const std::int16_t sample : samples) put_u16(bytes, static_cast<std::uint16_t>(sample));
  }
  write_u32le(bytes.data() + 4,
              static_cast<std::uint32_t>(static_cast<std::int64_t>(bytes.size()) - 8 + form.riff_size_change));
  return bytes;
}

// The samples of a WAV the tool wrote (its 44-byte header skipped).
std::vector<std::int16_t> samples_of(const Bytes& wav) {
  std::vector<std::int16_t> samples((wav.size() - 44) / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = read_s16le(wav.data() + 44 + 2 * i);
  return samples;
}

std::vector<std::int16_t> interleaved(const sample::StereoPcm& pcm, std::size_t frames) {
  std::vector<std::int16_t> samples(2 * frames);
  for (std::size_t i = 0; i < frames && i < pcm.left.size(); ++i) {
    samples[2 * i] = pcm.left[i];
    samples[2 * i + 1] = pcm.right[i];
  }
  return samples;
}

double snr_db(const std::vector<std::int16_t>& given, const std::vector<std::int16_t>& decoded) {
  double signal = 0.0;
  double noise = 0.0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    signal += static_cast<double>(given[i]) * given[i];
    noise += (static_cast<double>(given[i]) - decoded[i]) * (static_cast<double>(given[i]) - decoded[i]);
  }
  return 10.0 * std::log10(signal / noise);
}

// The sample game on disk, its WAVs as -d writes them, and a folder for edits.
struct Game {
  test::TempDir dir;
  std::string data = dir / "TUNE_BK.DS";
  std::string catalogue = dir / "KOVA_318.42";
  std::string wavs = dir / "wavs/";
  std::string edits = dir / "edits/";
  Game() {
    EXPECT_TRUE(sample::write_sample_game(small_game(), dir.path()));
    EXPECT_EQ(0, test::run_tool({"-d", data, wavs}).status);
    fs::create_directories(edits);
  }
  Bytes data_bytes() const { return test::read_file(data); }
  Bytes catalogue_bytes() const { return test::read_file(catalogue); }
};

// Runs a shell command; true when it exits 0.
bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string banner_and(const std::string& folder, const std::string& lines) {
  return "Kestralune ver.0.2 by Mirobe.\n\nreplace from " + folder + "\n" + lines;
}

// The line and its note for a folder where no WAV is named after a track.
std::string no_wav_lines(const Game& game) {
  return "error : no WAV in the folder is named after a track. (" + game.edits +
         ")\n(-d names them title.wav, stage1.bgm.wav, ...)\n";
}

// A replace of the edits folder refused with these lines: status 1, the files as
// they were (`data`, `catalogue`), no journal.
void expect_refused(const Game& game, const std::string& lines, const Bytes& data, const Bytes& catalogue) {
  const auto run = test::run_tool({"-r", game.data, game.edits});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(banner_and(game.edits, lines), run.output);
  EXPECT_EQ(data, game.data_bytes());
  EXPECT_EQ(catalogue, game.catalogue_bytes());
  EXPECT_FALSE(test::file_exists(game.data + ".tavrik-undo"));
}

// Shorter music, music as long as the place holds (the last block partial, as the
// old track's), and music too long: refused, nothing written; without it, the two
// that fit decode to themselves nearly,
// as well as the encoder does them for the sample game, every other track decodes
// as before, and no byte outside the two places and their sizes changes.
TEST(Replace, PutsMusicBackAndChangesNothingElse) {
  const Game game;
  const sample::SampleGame& sample = small_game();
  const Bytes old_data = game.data_bytes();
  const Bytes old_catalogue = game.catalogue_bytes();
  // The jingle's music into the town's place: whole frames, as -d writes them,
  // that do not end in silence.
  const std::size_t whole_frames = sample.tracks[kJingle].pcm.left.size() / kSamplesPerFrame * kSamplesPerFrame;
  std::vector<std::int16_t> shorter = interleaved(sample.tracks[kJingle].pcm, whole_frames);
  std::fill(shorter.end() - 2 * kSamplesPerFrame, shorter.end(), 1'000);
  test::write_file(game.edits + "town.wav", wav_of(shorter));
  // The title's music into the jingle's place, cut to the pairs that fit, silent in
  // its last frame so that no silent pair need follow.
  const std::size_t fit = (sample.tracks[kJingle].size - kChannelHalfSize) / kAdpcmFrameSize;
  std::vector<std::int16_t> longest = interleaved(sample.tracks[kTitle].pcm, fit * kSamplesPerFrame);
  std::fill(longest.end() - 2 * kSamplesPerFrame, longest.end(), 0);
  test::write_file(game.edits + "jingle.wav", wav_of(longest));
  // The boss's music into the title's place.
  test::write_file(game.edits + "title.wav",
                   wav_of(interleaved(sample.tracks[kBoss].pcm, sample.tracks[kBoss].pcm.left.size())));

  // One WAV refused: nothing is written.
  expect_refused(game,
                 "error : too long for the track's space. (bgm\\title.bin, at most 0:24.38)\n"
                 "nothing changed: 1 of 3 WAVs refused.\n",
                 old_data, old_catalogue);

  fs::remove(game.edits + "title.wav");
  const auto run = test::run_tool({"-r", "-v", game.data, game.edits});
  EXPECT_EQ(0, run.status);
  const std::string output = run.output;
  EXPECT_NE(std::string::npos, output.find("replacing town.bin (409,600 bytes). SNR ")) << output;
  EXPECT_NE(std::string::npos, output.find("replacing jingle.bin (280,416 bytes). SNR ")) << output;
  EXPECT_FALSE(test::file_exists(game.data + ".tavrik-undo"));

  const std::string again = game.dir / "again/";
  ASSERT_EQ(0, test::run_tool({"-d", game.data, again}).status);
  for (const char* name : {"title.wav", "stage1.bgm.wav", "boss.theme.wav", "ending.credits.wav"}) {
    EXPECT_EQ(test::read_file(game.wavs + name), test::read_file(again + name)) << name;
  }
  // The music, and no more: the town's old end did not leave the history at zero.
  const std::vector<std::int16_t> town = samples_of(test::read_file(again + "town.wav"));
  const std::vector<std::int16_t> jingle = samples_of(test::read_file(again + "jingle.wav"));
  EXPECT_EQ(shorter.size(), town.size());
  EXPECT_EQ(longest.size(), jingle.size());
  EXPECT_GE(snr_db(shorter, town), sample::decoded_snr_db(sample.tracks[kJingle]) - 1.0);  // its last frame is a step
  EXPECT_GT(snr_db(longest, jingle), 30.0);

  // The bytes: the two places, and the two sizes in the table.
  const Bytes data = game.data_bytes();
  const Bytes catalogue = game.catalogue_bytes();
  ASSERT_EQ(old_data.size(), data.size());
  ASSERT_EQ(old_catalogue.size(), catalogue.size());
  for (std::size_t t = 0; t < sample.tracks.size(); ++t) {
    const auto& track = sample.tracks[t];
    const bool replaced = t == kTown || t == kJingle;
    const auto from = static_cast<std::ptrdiff_t>(track.data_offset);
    const auto to = from + static_cast<std::ptrdiff_t>(track.size);
    EXPECT_EQ(!replaced, std::equal(old_data.begin() + from, old_data.begin() + to, data.begin() + from)) << t;
  }
  std::size_t changed_outside = 0;
  for (std::size_t i = sample.tracks.back().data_offset + sample.tracks.back().size; i < data.size(); ++i) {
    changed_outside += data[i] != old_data[i];
  }
  EXPECT_EQ(0u, changed_outside);
  const std::size_t town_size = kCatalogueOffset + kTown * kCatalogueEntrySize + kEntrySizeOffset;
  const std::size_t jingle_size = kCatalogueOffset + kJingle * kCatalogueEntrySize + kEntrySizeOffset;
  EXPECT_EQ(409'600u, read_u32le(catalogue.data() + town_size));
  EXPECT_EQ(280'416u, read_u32le(catalogue.data() + jingle_size));
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    if ((i >= town_size && i < town_size + 4) || (i >= jingle_size && i < jingle_size + 4)) continue;
    ASSERT_EQ(old_catalogue[i], catalogue[i]) << i;
  }
}

// The folder -d wrote, put back untouched, changes nothing.
TEST(Replace, AnUntouchedFolderChangesNothing) {
  const Game game;
  const Bytes data = game.data_bytes();
  const Bytes catalogue = game.catalogue_bytes();
  const auto run = test::run_tool({"-r", game.data, game.wavs});
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_EQ(banner_and(game.wavs,
                       "keeping bgm\\title.bin (its WAV is what -d makes of it)\n"
                       "keeping stage1.bgm.bin (its WAV is what -d makes of it)\n"
                       "keeping bgm\\boss.theme.bin (its WAV is what -d makes of it)\n"
                       "keeping town.bin (its WAV is what -d makes of it)\n"
                       "keeping ending.credits.bin (its WAV is what -d makes of it)\n"
                       "keeping jingle.bin (its WAV is what -d makes of it)\n"),
            run.output);
  EXPECT_EQ(data, game.data_bytes());
  EXPECT_EQ(catalogue, game.catalogue_bytes());
}

// Music whose channels are equal (mono content) or silent would read as padding
// where its pairs are equal: it keeps every pair.
TEST(Replace, EqualChannelsAndSilenceKeepTheirLength) {
  const Game game;
  const sample::StereoPcm& pcm = small_game().tracks[kTown].pcm;
  std::vector<std::int16_t> mono(2 * 300'000);
  for (std::size_t i = 0; i < mono.size() / 2; ++i) mono[2 * i] = mono[2 * i + 1] = pcm.left[i];
  test::write_file(game.edits + "boss.theme.wav", wav_of(mono));
  test::write_file(game.edits + "ending.credits.wav", wav_of(std::vector<std::int16_t>(2 * 200'000, 0)));
  const auto run = test::run_tool({"-r", game.data, game.edits});
  ASSERT_EQ(0, run.status) << run.output;
  const std::string again = game.dir / "again/";
  ASSERT_EQ(0, test::run_tool({"-d", game.data, again}).status);
  const std::vector<std::int16_t> boss = samples_of(test::read_file(again + "boss.theme.wav"));
  const std::vector<std::int16_t> ending = samples_of(test::read_file(again + "ending.credits.wav"));
  ASSERT_GE(boss.size(), mono.size());
  EXPECT_LE(boss.size(), mono.size() + 2 * kStereoSamplesPerPair);
  EXPECT_GT(snr_db(mono, std::vector<std::int16_t>(boss.begin(), boss.begin() + mono.size())), 30.0);
  EXPECT_GE(ending.size(), 2u * 200'000);
  EXPECT_LE(ending.size(), 2u * 200'000 + 2 * kStereoSamplesPerPair);
  EXPECT_TRUE(std::all_of(ending.begin(), ending.end(), [](std::int16_t s) { return s == 0; }));
}

// Each WAV that cannot be taken gives one line, and the game stays as it was.
TEST(Replace, RefusesWhatItCannotTakeWithOneLineEach) {
  const std::vector<std::int16_t> music(2 * 10'000, 1'000);
  const std::string wanted = "; wanted: 16-bit PCM, stereo, 44,100 Hz. ";
  const struct {
    const char* file;
    Bytes wav;
    std::string line;  // before " (<the WAV's path>)"
  } cases[] = {
      {"title.wav", wav_of(std::vector<std::int16_t>(10'000), {.channels = 1}),
       "error : WAV not taken: 16-bit PCM, mono, 44100 Hz" + wanted},
      {"title.wav", wav_of(music, {.rate = 22'050}), "error : WAV not taken: 16-bit PCM, stereo, 22050 Hz" + wanted},
      {"title.wav", wav_of(std::vector<std::int16_t>(30'000), {.bits = 24}),
       "error : WAV not taken: 24-bit PCM, stereo, 44100 Hz" + wanted},
      {"title.wav", wav_of(std::vector<std::int16_t>(40'000), {.tag = 3, .bits = 32}),
       "error : WAV not taken: 32-bit float, stereo, 44100 Hz" + wanted},
      {"title.wav", wav_of(music, {.tag = 0xFFFE, .sub_format = 3}),
       "error : WAV not taken: 16-bit float, stereo, 44100 Hz" + wanted},
      {"title.wav", wav_of(music, {.riff_size_change = 1'000}),
       "error : WAV not taken: the file is shorter than its header says (cut short?). "},
      {"title.wav", wav_of(music, {.data = false}), "error : WAV not taken: it holds no samples (no data chunk). "},
      {"title.wav", wav_of({}), "error : WAV not taken: it holds no samples. "},
      {"Title.wav", wav_of(music), "error : no track is decoded to this name. "},
  };
  const Game game;
  const Bytes data = game.data_bytes();
  const Bytes catalogue = game.catalogue_bytes();
  for (const auto& row : cases) {
    fs::remove_all(game.edits);
    fs::create_directories(game.edits);
    test::write_file(game.edits + row.file, row.wav);
    SCOPED_TRACE(row.line);
    // A name that is no track's leaves no WAV to take.
    const std::string last =
        row.line.find("no track") != std::string::npos ? no_wav_lines(game) : "nothing changed: 1 of 1 WAVs refused.\n";
    expect_refused(game, row.line + "(" + game.edits + row.file + ")\n" + last, data, catalogue);
  }
  // Two tracks that -d writes under one name: neither is chosen.
  std::vector<test::CatalogueTrack> tracks;
  for (const auto& track : small_game().tracks) tracks.push_back({track.name, track.data_offset, track.size});
  tracks[kTown].name = "other\\title.bin";
  test::write_file(game.catalogue, test::build_catalogue(tracks));
  fs::remove_all(game.edits);
  fs::create_directories(game.edits);
  test::write_file(game.edits + "title.wav", wav_of(music));
  expect_refused(game,
                 "error : two tracks are decoded to this name: bgm\\title.bin and other\\title.bin. (" + game.edits +
                     "title.wav)\n" + no_wav_lines(game),
                 data, game.catalogue_bytes());
}

// Killed at each write, sync, rename and removal of a replace, then followed by a
// run of -l: the files are the old ones or the new ones, never a mix, and the run
// that found the journal says so.
TEST(Replace, KilledAnywhereThenRunAgainLeavesTheOldOrTheNewFiles) {
  const Game game;
  test::write_file(game.edits + "town.wav", wav_of(interleaved(small_game().tracks[kJingle].pcm, 100'000)));
  test::write_file(game.edits + "jingle.wav", wav_of(std::vector<std::int16_t>(2 * 60'000, 300)));
  const Bytes old_data = game.data_bytes();
  const Bytes old_catalogue = game.catalogue_bytes();
  // The new files, from a run left alone.
  ASSERT_EQ(0, test::run_tool({"-r", game.data, game.edits}).status);
  const Bytes new_data = game.data_bytes();
  const Bytes new_catalogue = game.catalogue_bytes();
  ASSERT_NE(old_data, new_data);

  int old_seen = 0;
  int new_seen = 0;
  int restored = 0;
  for (const char* call : {"write", "fsync", "rename", "unlink"}) {
    for (int when = 1; when <= 40; ++when) {
      test::write_file(game.data, old_data);
      test::write_file(game.catalogue, old_catalogue);
      const std::string command = "strace -f -qq -o /dev/null -e trace=" + std::string(call) + " -e inject=" + call +
                                  ":signal=SIGKILL:when=" + std::to_string(when) + " '" + test::tool_path() + "' -r '" +
                                  game.data + "' '" + game.edits + "'";
      const bool finished = shell(command);
      // A killed run leaves no temporary file of its journal.
      for (const auto& entry : fs::directory_iterator(game.dir.path())) {
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".part")) << call << " " << when;
      }
      const auto listing = test::run_tool({"-l", game.data});
      const std::string what = std::string(call) + " " + std::to_string(when);
      ASSERT_EQ(0, listing.status) << what << "\n" << listing.output;
      const Bytes data = game.data_bytes();
      const Bytes catalogue = game.catalogue_bytes();
      const bool is_old = data == old_data && catalogue == old_catalogue;
      const bool is_new = data == new_data && catalogue == new_catalogue;
      ASSERT_TRUE(is_old || is_new) << what;
      old_seen += is_old;
      new_seen += is_new;
      if (listing.output.find("restored the game's files as they were before an unfinished replace. (" + game.data +
                              ".tavrik-undo)\n") != std::string::npos) {
        ++restored;
        EXPECT_TRUE(is_old) << what;
      }
      EXPECT_FALSE(test::file_exists(game.data + ".tavrik-undo")) << what;
      if (finished) break;  // no call of this kind is left to kill at
    }
  }
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);
  EXPECT_GT(restored, 0);
}

// A write or a sync that fails anywhere in a replace: the files end old or new, a
// run that changed nothing says it failed, and no journal or temporary stays.
TEST(Replace, AFailedWriteOrSyncLeavesTheOldOrTheNewFiles) {
  const Game game;
  test::write_file(game.edits + "town.wav", wav_of(interleaved(small_game().tracks[kJingle].pcm, 100'000)));
  const Bytes old_data = game.data_bytes();
  const Bytes old_catalogue = game.catalogue_bytes();
  ASSERT_EQ(0, test::run_tool({"-r", game.data, game.edits}).status);
  const Bytes new_data = game.data_bytes();
  int put_back = 0;
  // Each of the run's writes (the console's too) and syncs, about 20 and 5.
  for (const auto& [call, calls] : {std::pair{"write", 24}, std::pair{"fsync", 6}}) {
    for (int when = 1; when <= calls; ++when) {
      test::write_file(game.data, old_data);
      test::write_file(game.catalogue, old_catalogue);
      const std::string output = game.dir / "output.txt";
      const std::string command = "strace -f -qq -o /dev/null -e trace=" + std::string(call) + " -e inject=" + call +
                                  ":error=EIO:when=" + std::to_string(when) + " '" + test::tool_path() + "' -r '" +
                                  game.data + "' '" + game.edits + "' > '" + output + "' 2>/dev/null";
      const int status = std::system(command.c_str());
      const std::string what = std::string(call) + " " + std::to_string(when);
      const Bytes data = game.data_bytes();
      ASSERT_TRUE(data == old_data || data == new_data) << what;
      if (data == old_data) {
        EXPECT_NE(0, status) << what;
        EXPECT_EQ(old_catalogue, game.catalogue_bytes()) << what;
      }
      const Bytes printed = test::read_file(output);
      put_back +=
          std::string(printed.begin(), printed.end()).find("the game's files are as they were") != std::string::npos;
      for (const auto& entry : fs::directory_iterator(game.dir.path())) {
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find("tavrik-undo")) << what;
      }
    }
  }
  EXPECT_GT(put_back, 0);
}

// A game the user may not write, and a track whose bytes another track plays too:
// one line each, and nothing changes.
TEST(Replace, RefusesAGameItMayNotWriteAndBytesTwoTracksShare) {
  const Game game;
  test::write_file(game.edits + "town.wav", wav_of(std::vector<std::int16_t>(2 * 50'000, 500)));
  fs::create_directories(game.dir / "disc");
  fs::copy_file(game.data, game.dir / "disc/TUNE_BK.DS");
  fs::copy_file(game.catalogue, game.dir / "disc/KOVA_318.42");
  const std::string image = game.dir / "game.iso";
  ASSERT_TRUE(shell("xorriso -as mkisofs -quiet -o '" + image + "' '" + game.dir / "disc" + "'"));
  for (const std::string& path : {game.dir.path(), game.edits, game.data, game.catalogue, image}) {
    fs::permissions(path, fs::perms::all);
  }
  const Bytes data = game.data_bytes();
  for (const std::string& locked : {game.data, game.catalogue, image}) {
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string input = locked == image ? image : game.data;
    test::RunOptions as_nobody;
    as_nobody.as_nobody = true;
    const auto run = test::run_tool({"-r", input, game.edits}, as_nobody);
    EXPECT_EQ(1, run.status) << locked;
    EXPECT_EQ("Kestralune ver.0.2 by Mirobe.\n\nerror : can't open file for writing. (" + locked + ")\n", run.output);
    fs::permissions(locked, fs::perms::all);
  }
  EXPECT_EQ(data, game.data_bytes());

  std::vector<test::CatalogueTrack> tracks;
  for (const auto& track : small_game().tracks) tracks.push_back({track.name, track.data_offset, track.size});
  tracks[kTown].data_offset = tracks[kBoss].data_offset + kStreamBlockSize;
  test::write_file(game.catalogue, test::build_catalogue(tracks));
  expect_refused(game,
                 "error : the track shares its bytes with another track. (town.bin, bgm\\boss.theme.bin)\n"
                 "nothing changed: 1 of 1 WAVs refused.\n",
                 data, game.catalogue_bytes());
}

// A journal that does not check out is left alone, with one line, and nothing runs.
TEST(Replace, ABrokenJournalStopsEveryModeWithOneLine) {
  const Game game;
  const Bytes data = game.data_bytes();
  test::write_file(game.data + ".tavrik-undo", Bytes(100, 'x'));
  for (const char* mode : {"-l", "-d", "-r"}) {
    const auto run = test::run_tool(test::with_option(mode, {game.data, game.dir / "out"}));
    EXPECT_EQ(1, run.status) << mode;
    EXPECT_EQ(
        "Kestralune ver.0.2 by Mirobe.\n\nerror : undo journal broken (not an undo journal of this tool): "
        "nothing read or written. (" +
            game.data + ".tavrik-undo)\n",
        run.output)
        << mode;
    EXPECT_EQ(data, game.data_bytes());
    EXPECT_TRUE(test::file_exists(game.data + ".tavrik-undo"));
    EXPECT_FALSE(fs::exists(game.dir / "out"));
  }
}

// Straight into a disc image made by xorriso: the image keeps its size and decodes
// as the replaced files do.
TEST(Replace, IntoADiscImage) {
  const Game game;
  test::write_file(game.edits + "town.wav", wav_of(interleaved(small_game().tracks[kJingle].pcm, 100'000)));
  fs::create_directories(game.dir / "disc/SOUND");
  fs::copy_file(game.data, game.dir / "disc/SOUND/TUNE_BK.DS");
  fs::copy_file(game.catalogue, game.dir / "disc/SOUND/KOVA_318.42");
  const std::string image = game.dir / "game.iso";
  ASSERT_TRUE(shell("xorriso -as mkisofs -quiet -o '" + image + "' '" + game.dir / "disc" + "'"));
  const std::uintmax_t image_size = fs::file_size(image);
  const auto into_image = test::run_tool({"-r", image, game.edits});
  ASSERT_EQ(0, into_image.status) << into_image.output;
  ASSERT_EQ(0, test::run_tool({"-r", game.data, game.edits}).status);
  EXPECT_EQ(image_size, fs::file_size(image));
  const std::string from_image = game.dir / "from-image/";
  const std::string from_files = game.dir / "from-files/";
  ASSERT_EQ(0, test::run_tool({"-d", image, from_image}).status);
  ASSERT_EQ(0, test::run_tool({"-d", game.data, from_files}).status);
  for (const auto& entry : fs::directory_iterator(from_files)) {
    EXPECT_EQ(test::read_file(entry.path()), test::read_file(from_image + entry.path().filename().string()))
        << entry.path();
  }
  EXPECT_NE(test::read_file(game.wavs + "town.wav"), test::read_file(from_image + "town.wav"));

  // A crafted image whose archive lies over its root folder: the replace would
  // write through the file system, and is refused.
  Bytes crafted = test::read_file(image);
  const std::string name = "TUNE_BK.DS;1";
  const auto found = std::search(crafted.begin(), crafted.end(), name.begin(), name.end());
  ASSERT_NE(crafted.end(), found);
  const std::size_t record = static_cast<std::size_t>(found - crafted.begin()) - 33;
  const std::uint32_t root = read_u32le(crafted.data() + 16 * 2'048 + 156 + 2);
  write_u32le(crafted.data() + record + 2, root);
  for (int i = 0; i < 4; ++i) crafted[record + 6 + i] = static_cast<std::uint8_t>(root >> (24 - 8 * i));
  test::write_file(image, crafted);
  fs::remove(game.edits + "town.wav");
  test::write_file(game.edits + "title.wav", wav_of(std::vector<std::int16_t>(2 * 10'000, 700)));
  const auto refused = test::run_tool({"-r", image, game.edits});
  EXPECT_EQ(1, refused.status);
  EXPECT_EQ(banner_and(game.edits,
                       "error : disc image broken: the track's bytes lie over the image's folders or another file. "
                       "(bgm\\title.bin)\nnothing changed: 1 of 1 WAVs refused.\n"),
            refused.output);
  EXPECT_EQ(crafted, test::read_file(image));
}

// Two replaces started together: one wins and the other is refused, and the game
// is what the winner alone makes of it (or, where they did not meet, both in turn).
TEST(Replace, TwoReplacesAtOnceNeverMix) {
  const Game game;
  const std::string other = game.dir / "other/";
  fs::create_directories(other);
  test::write_file(game.edits + "town.wav", wav_of(interleaved(small_game().tracks[kJingle].pcm, 100'000)));
  test::write_file(other + "town.wav", wav_of(std::vector<std::int16_t>(2 * 80'000, -900)));
  const Bytes start_data = game.data_bytes();
  const Bytes start_catalogue = game.catalogue_bytes();
  const auto restart = [&] {
    test::write_file(game.data, start_data);
    test::write_file(game.catalogue, start_catalogue);
  };
  // Each alone, and each after the other.
  std::vector<Bytes> outcomes;
  for (const auto& order :
       std::vector<std::vector<std::string>>{{game.edits}, {other}, {game.edits, other}, {other, game.edits}}) {
    restart();
    for (const std::string& folder : order) EXPECT_EQ(0, test::run_tool({"-r", game.data, folder}).status);
    outcomes.push_back(game.data_bytes());
  }
  restart();
  const int one = test::start_tool({"-r", game.data, game.edits}, game.dir / "one.txt", "/dev/null");
  const int two = test::start_tool({"-r", game.data, other}, game.dir / "two.txt", "/dev/null");
  const int statuses[] = {test::wait_for_tool(one), test::wait_for_tool(two)};
  int refused = 0;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(WIFEXITED(statuses[i]));
    if (WEXITSTATUS(statuses[i]) == 0) continue;
    ++refused;
    const Bytes log = test::read_file(game.dir / (i == 0 ? "one.txt" : "two.txt"));
    EXPECT_NE(std::string::npos,
              std::string(log.begin(), log.end()).find("error : the game is being changed by another run."));
  }
  const Bytes data = game.data_bytes();
  if (refused == 1) {
    EXPECT_TRUE(data == outcomes[0] || data == outcomes[1]);
  } else {
    EXPECT_EQ(0, refused);
    EXPECT_TRUE(data == outcomes[2] || data == outcomes[3]);
  }
  EXPECT_FALSE(test::file_exists(game.data + ".tavrik-undo"));
}

// A journal's temporary file that a stopped run left (where no unnamed file could
// be made) is removed by the next run, with a line; one of a running process stays.
TEST(Replace, StaleJournalTemporariesAreRemoved) {
  const Game game;
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int child_status = 0;
  waitpid(child, &child_status, 0);
  const std::string stale = game.dir / (".TUNE_BK.DS.tavrik-undo." + std::to_string(child) + "-0.part");
  const std::string live = game.dir / (".TUNE_BK.DS.tavrik-undo." + std::to_string(getpid()) + "-0.part");
  test::write_file(stale, Bytes(10, 1));
  test::write_file(live, Bytes(10, 2));
  const auto listing = test::run_tool({"-l", game.data});
  EXPECT_EQ(0, listing.status);
  EXPECT_NE(std::string::npos,
            listing.output.find("removed an undo journal's temporary file that a stopped run left. (" + stale + ")\n"))
      << listing.output;
  EXPECT_FALSE(test::file_exists(stale));
  EXPECT_TRUE(test::file_exists(live));
}

// Another run that holds the game: a replace (an exclusive lock) keeps out every
// run, and its journal is never restored under it; readers (shared locks) keep out
// a replace only.
TEST(Replace, OneRunChangesTheGameAtATime) {
  const Game game;
  test::write_file(game.edits + "town.wav", wav_of(std::vector<std::int16_t>(2 * 50'000, 500)));
  const Bytes data = game.data_bytes();
  const std::string journal = game.data + ".tavrik-undo";
  test::write_file(journal, Bytes(100, 'x'));  // as a running replace's would be
  const int held = open(game.data.c_str(), O_RDONLY);
  ASSERT_EQ(0, flock(held, LOCK_EX));
  for (const char* mode : {"-l", "-d", "-r"}) {
    const auto run = test::run_tool(test::with_option(mode, {game.data, game.edits}));
    EXPECT_EQ(1, run.status) << mode;
    EXPECT_EQ(
        "Kestralune ver.0.2 by Mirobe.\n\nerror : the game is being changed by another run. (" + game.data + ")\n",
        run.output)
        << mode;
  }
  EXPECT_TRUE(test::file_exists(journal));
  fs::remove(journal);
  ASSERT_EQ(0, flock(held, LOCK_SH));
  EXPECT_EQ(0, test::run_tool({"-l", game.data}).status);
  const auto replace = test::run_tool({"-r", game.data, game.edits});
  EXPECT_EQ(1, replace.status);
  EXPECT_EQ("Kestralune ver.0.2 by Mirobe.\n\nerror : the game is being read by another run. (" + game.data + ")\n",
            replace.output);
  close(held);
  EXPECT_EQ(data, game.data_bytes());
}

// The sample game with an edited town.wav, and its files before and after a
// replace left alone.
struct ReplacedGame {
  Game game;
  Bytes old_data;
  Bytes old_catalogue;
  Bytes new_data;
  Bytes new_catalogue;
  ReplacedGame() {
    test::write_file(game.edits + "town.wav", wav_of(interleaved(small_game().tracks[kJingle].pcm, 100'000)));
    old_data = game.data_bytes();
    old_catalogue = game.catalogue_bytes();
    EXPECT_EQ(0, test::run_tool({"-r", game.data, game.edits}).status);
    new_data = game.data_bytes();
    new_catalogue = game.catalogue_bytes();
  }
  void put_old_back() const {
    test::write_file(game.data, old_data);
    test::write_file(game.catalogue, old_catalogue);
  }
};

// With standard output closed, the files the run opens must not take its place:
// the game gets the same bytes as with it open.
TEST(Replace, AClosedStandardOutputWritesNothingIntoTheGame) {
  const ReplacedGame replaced;
  const Game& game = replaced.game;
  replaced.put_old_back();
  EXPECT_TRUE(shell("'" + test::tool_path() + "' -r '" + game.data + "' '" + game.edits + "' >&-"));
  EXPECT_EQ(replaced.new_data, game.data_bytes());
  EXPECT_EQ(replaced.new_catalogue, game.catalogue_bytes());
}

// An interrupt at any write or sync of a replace: the writing stops, the game is
// put back whole, one line says so, the status is the signal's, no journal stays.
TEST(Replace, AnInterruptPutsTheGameBack) {
  const ReplacedGame replaced;
  const Game& game = replaced.game;
  const Bytes& old_data = replaced.old_data;
  int put_back = 0;
  for (const auto& [signal_name, status] : {std::pair{"SIGINT", 130}, std::pair{"SIGTERM", 143}}) {
    for (const char* call : {"write", "fsync"}) {
      for (int when = 1; when <= 30; ++when) {
        replaced.put_old_back();
        const std::string output = game.dir / "output.txt";
        const std::string command = "strace -f -qq -o /dev/null -e trace=" + std::string(call) + " -e inject=" + call +
                                    ":signal=" + signal_name + ":when=" + std::to_string(when) + " '" +
                                    test::tool_path() + "' -r '" + game.data + "' '" + game.edits + "' > '" + output +
                                    "' 2>/dev/null";
        const int raw = std::system(command.c_str());
        const int got = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        const std::string what = std::string(signal_name) + " at " + call + " " + std::to_string(when);
        const Bytes printed = test::read_file(output);
        const std::string text(printed.begin(), printed.end());
        const Bytes data = game.data_bytes();
        ASSERT_TRUE(data == old_data || data == replaced.new_data) << what;
        EXPECT_FALSE(test::file_exists(game.data + ".tavrik-undo")) << what;
        // New files: the interrupt came after the last such call (or once the
        // writing was done), and the replace ran whole. (Its status is not read
        // then: under the sanitizers, a leak check cannot run beside strace.)
        if (data == replaced.new_data) break;
        EXPECT_EQ(status, got) << what << "\n" << text;
        EXPECT_EQ(replaced.old_catalogue, game.catalogue_bytes()) << what;
        put_back += text.find("interrupted: the game's files are as they were.\n") != std::string::npos;
      }
    }
  }
  EXPECT_GT(put_back, 0);
}

// What the folder holds decides: ".wav" in any case, hidden names skipped, other
// files not WAVs; a folder where no WAV names a track is a failed run, and a FIFO
// is refused without waiting on it.
TEST(Replace, TakesOnlyWavsNamedAfterTracks) {
  const Game game;
  const Bytes data = game.data_bytes();
  test::write_file(game.edits + "town.flac", Bytes(100, 1));
  test::write_file(game.edits + "._town.wav", Bytes(100, 2));
  const Bytes catalogue = game.catalogue_bytes();
  expect_refused(game, no_wav_lines(game), data, catalogue);
  fs::copy_file(game.wavs + "town.wav", game.edits + "town.WAV");
  const auto upper = test::run_tool({"-r", game.data, game.edits});
  EXPECT_EQ(0, upper.status) << upper.output;
  EXPECT_EQ(banner_and(game.edits, "keeping town.bin (its WAV is what -d makes of it)\n"), upper.output);
  ASSERT_EQ(0, mkfifo((game.edits + "jingle.wav").c_str(), 0644));
  expect_refused(game,
                 "error : not a regular file. (" + game.edits + "jingle.wav)\nnothing changed: 1 of 2 WAVs refused.\n",
                 data, catalogue);
  // A FIFO as the journal stops every mode, at once.
  ASSERT_EQ(0, mkfifo((game.data + ".tavrik-undo").c_str(), 0644));
  const auto listing = test::run_tool({"-l", game.data});
  EXPECT_EQ(1, listing.status);
  EXPECT_EQ("Kestralune ver.0.2 by Mirobe.\n\nerror : not a regular file. (" + game.data + ".tavrik-undo)\n",
            listing.output);
  EXPECT_EQ(data, game.data_bytes());
}

// Shortened, a track keeps its room: its old music fits again, and --json tells it.
TEST(Replace, AShortenedTrackKeepsItsRoom) {
  const Game game;
  const sample::StereoPcm& pcm = small_game().tracks[kTown].pcm;
  test::write_file(game.edits + "town.wav", wav_of(interleaved(pcm, 50'000)));
  ASSERT_EQ(0, test::run_tool({"-r", game.data, game.edits}).status);
  const std::uint32_t new_size =
      read_u32le(game.catalogue_bytes().data() + kCatalogueOffset + kTown * kCatalogueEntrySize + kEntrySizeOffset);
  ASSERT_GT(small_game().tracks[kTown].size, new_size);
  // The rest of its old place holds nothing of the old music.
  const Bytes shortened = game.data_bytes();
  const auto rest = shortened.begin() + static_cast<std::ptrdiff_t>(small_game().tracks[kTown].data_offset);
  EXPECT_TRUE(
      std::all_of(rest + new_size, rest + small_game().tracks[kTown].size, [](std::uint8_t b) { return b == 0; }));
  fs::copy_file(game.wavs + "town.wav", game.edits + "town.wav", fs::copy_options::overwrite_existing);
  const auto back = test::run_tool({"-r", game.data, game.edits});
  EXPECT_EQ(0, back.status) << back.output;
  const auto json = test::run_tool({"--json", game.data});
  EXPECT_NE(std::string::npos, json.output.find("\"size\": " + std::to_string(small_game().tracks[kTown].size) +
                                                ", \"room\": " + std::to_string(small_game().tracks[kTown].size)))
      << json.output;
}

// Every track whose decoding changes is named, and kept tracks keep their bytes:
// on the stress game, new music in the first track changes where -d begins the
// next one, and new music in the last changes how -d ends the one before it,
// whose last block reads on into it.
TEST(Replace, NamesEveryTrackWhoseDecodingChanges) {
  test::TempDir dir;
  const sample::SampleGame stress = sample::build_sample_game(sample::GameSize::Stress);
  ASSERT_TRUE(sample::write_sample_game(stress, dir.path()));
  const std::string data = dir / "TUNE_BK.DS";
  const std::string edits = dir / "edits/";
  fs::create_directories(edits);
  const Bytes old_data = test::read_file(data);
  std::vector<std::int16_t> music(2 * 30'000);
  for (std::size_t i = 0; i < music.size(); ++i) music[i] = static_cast<std::int16_t>((i * 37 % 2'000) * 10 - 10'000);
  test::write_file(edits + "random.wav", wav_of(music));
  const auto first = test::run_tool({"-r", data, edits});
  EXPECT_EQ(0, first.status) << first.output;
  EXPECT_NE(std::string::npos,
            first.output.find("keeping loud.bin (unchanged in the game; -d now begins it from the new music's end)\n"))
      << first.output;
  const Bytes new_data = test::read_file(data);
  for (std::size_t t = 1; t < stress.tracks.size(); ++t) {
    const auto from = static_cast<std::ptrdiff_t>(stress.tracks[t].data_offset);
    const auto to = from + static_cast<std::ptrdiff_t>(stress.tracks[t].size);
    EXPECT_TRUE(std::equal(old_data.begin() + from, old_data.begin() + to, new_data.begin() + from))
        << stress.tracks[t].name;
  }
  // The last track's music, where the track before it reads into its bytes.
  fs::remove(edits + "random.wav");
  const std::string last = wav_output_path("", output_name(stress.tracks.back().name).text);
  test::write_file(edits + last, wav_of(std::vector<std::int16_t>(music.begin(), music.begin() + 2 * 3'000)));
  ASSERT_EQ(0, test::run_tool({"-d", data, dir / "before"}).status);
  const auto second = test::run_tool({"-r", data, edits});
  EXPECT_EQ(0, second.status) << second.output;
  ASSERT_EQ(0, test::run_tool({"-d", data, dir / "after"}).status);
  for (const auto& track : stress.tracks) {
    const std::string wav = wav_output_path("", output_name(track.name).text);
    if (wav == last) continue;
    const bool changed = test::read_file(dir / ("before/" + wav)) != test::read_file(dir / ("after/" + wav));
    EXPECT_EQ(changed, second.output.find(" " + fs::path(track.name).filename().string()) != std::string::npos)
        << wav << "\n"
        << second.output;
  }
}

// A WAV that is the track's own decoding with samples added at its end, or cut
// short, is music to write, never one to keep.
TEST(Replace, ItsOwnDecodingLengthenedOrCutIsMusic) {
  const Game game;
  const Bytes data = game.data_bytes();
  const Bytes catalogue = game.catalogue_bytes();
  const std::vector<std::int16_t> own = samples_of(test::read_file(game.wavs + "town.wav"));
  std::vector<std::int16_t> cut(own.begin(), own.end() - 2 * kSamplesPerFrame);
  std::vector<std::int16_t> longer = own;
  longer.insert(longer.end(), 2 * kSamplesPerFrame, 1'000);
  for (const auto* music : {&cut, &longer}) {
    test::write_file(game.data, data);
    test::write_file(game.catalogue, catalogue);
    test::write_file(game.edits + "town.wav", wav_of(*music));
    const auto run = test::run_tool({"-r", game.data, game.edits});
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("replacing town.bin")) << run.output;
    EXPECT_NE(data, game.data_bytes());
  }
}

// The journal's own syncs and those of putting it back: a journal that cannot be
// made durable stops the replace with nothing changed; a sync that fails while a
// journal is put back leaves it where it is, and the run says the game is not yet
// as it was; a journal left for a catalogue whose size has changed since is not
// put back. (A replace syncs the journal, its folder, the data, the catalogue, then
// its folder again after removing the journal; putting one back syncs the data first.)
TEST(Replace, SyncsAroundTheJournal) {
  const ReplacedGame replaced;
  const Game& game = replaced.game;
  const std::string journal = game.data + ".tavrik-undo";
  const auto under_strace = [&](const std::string& inject, const std::vector<std::string>& arguments) {
    std::string command =
        "strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:" + inject + " '" + test::tool_path() + "'";
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    return std::system((command + " > '" + game.dir / "output.txt" + "' 2>/dev/null").c_str());
  };
  const auto printed = [&] {
    const Bytes bytes = test::read_file(game.dir / "output.txt");
    return std::string(bytes.begin(), bytes.end());
  };
  for (const char* when : {"1", "2"}) {
    replaced.put_old_back();
    EXPECT_NE(0, under_strace(std::string("error=EIO:when=") + when, {"-r", game.data, game.edits})) << when;
    EXPECT_EQ(replaced.old_data, game.data_bytes()) << when;
    EXPECT_EQ(replaced.old_catalogue, game.catalogue_bytes()) << when;
    EXPECT_FALSE(test::file_exists(journal)) << when;
  }
  // Killed once the data is written: the journal stays for the next run.
  replaced.put_old_back();
  under_strace("signal=SIGKILL:when=3", {"-r", game.data, game.edits});
  ASSERT_TRUE(test::file_exists(journal));
  ASSERT_NE(replaced.old_data, game.data_bytes());
  // A catalogue that has grown since: the journal is not the game's any more.
  const Bytes journal_bytes = test::read_file(journal);
  const Bytes data = game.data_bytes();
  Bytes grown = game.catalogue_bytes();
  grown.push_back(0);
  test::write_file(game.catalogue, grown);
  const auto foreign = test::run_tool({"-l", game.data});
  EXPECT_EQ(1, foreign.status);
  EXPECT_NE(std::string::npos, foreign.output.find("error : the undo journal does not belong to the game as it is"))
      << foreign.output;
  EXPECT_EQ(data, game.data_bytes());
  EXPECT_EQ(journal_bytes, test::read_file(journal));
  grown.pop_back();
  test::write_file(game.catalogue, grown);
  EXPECT_NE(0, under_strace("error=EIO:when=1", {"-l", game.data}));
  EXPECT_NE(std::string::npos,
            printed().find("error : can't restore the game's files from the undo journal. (" + journal + ")\n"))
      << printed();
  EXPECT_TRUE(test::file_exists(journal));
  // Then, nothing failing, the journal puts the game back.
  const auto restored = test::run_tool({"-l", game.data});
  EXPECT_EQ(0, restored.status) << restored.output;
  EXPECT_EQ(replaced.old_data, game.data_bytes());
  EXPECT_FALSE(test::file_exists(journal));
}

// A track whose size ends inside a frame holds the pairs whose right frame lies
// whole before its end: music one pair longer is too long.
TEST(Replace, MusicOnePairTooLongIsRefused) {
  const Game game;
  std::vector<test::CatalogueTrack> tracks;
  for (const auto& track : small_game().tracks) tracks.push_back({track.name, track.data_offset, track.size});
  tracks[kJingle].size -= 8;  // the archive's last bytes, not zeros: its room ends there too
  test::write_file(game.catalogue, test::build_catalogue(tracks));
  const std::size_t fit = (tracks[kJingle].size - kChannelHalfSize) / kAdpcmFrameSize;
  for (const std::size_t pairs : {fit + 1, fit}) {
    // Silent in its last frame, so that no silent pair need follow.
    std::vector<std::int16_t> music = interleaved(small_game().tracks[kTitle].pcm, pairs * kSamplesPerFrame);
    std::fill(music.end() - 2 * kSamplesPerFrame, music.end(), 0);
    test::write_file(game.edits + "jingle.wav", wav_of(music));
    const auto run = test::run_tool({"-r", game.data, game.edits});
    EXPECT_EQ(pairs > fit ? 1 : 0, run.status) << pairs << "\n" << run.output;
    EXPECT_EQ(pairs > fit, run.output.find("too long for the track's space. (jingle.bin") != std::string::npos)
        << run.output;
  }
}

// A track whose decoding ends in silence (its history at zero) keeps ending so:
// music of whole frames that does not end in silence gets a silent pair after it,
// and music that does gets none.
TEST(Replace, ATrackEndingInSilenceKeepsEndingSo) {
  const Game game;
  const std::size_t frames = 3'000 * kSamplesPerFrame;
  std::vector<std::int16_t> music = interleaved(small_game().tracks[kTitle].pcm, frames);
  std::fill(music.end() - 2 * kSamplesPerFrame, music.end(), 0);
  test::write_file(game.edits + "town.wav", wav_of(music));
  ASSERT_EQ(0, test::run_tool({"-r", game.data, game.edits}).status);
  ASSERT_EQ(0, test::run_tool({"-d", game.data, game.dir / "silent/", "--track", "town.bin"}).status);
  EXPECT_EQ(music.size(), samples_of(test::read_file(game.dir / "silent/town.wav")).size());
  std::fill(music.end() - 2 * kSamplesPerFrame, music.end(), 1'000);
  test::write_file(game.edits + "town.wav", wav_of(music));
  ASSERT_EQ(0, test::run_tool({"-r", game.data, game.edits}).status);
  ASSERT_EQ(0, test::run_tool({"-d", game.data, game.dir / "loud/", "--track", "town.bin"}).status);
  const std::vector<std::int16_t> town = samples_of(test::read_file(game.dir / "loud/town.wav"));
  ASSERT_EQ(music.size() + kStereoSamplesPerPair, town.size());
  EXPECT_TRUE(std::all_of(town.end() - kStereoSamplesPerPair, town.end(), [](std::int16_t v) { return v == 0; }));
}

// Replaced, kept (a track that does not leave the history at zero, so that -d now
// ends it otherwise), replaced again: the second music is encoded from the history
// -d really has after the kept track, and decodes from its first frame as closely
// as the first music.
TEST(Replace, MusicAfterAKeptTrackStartsFromItsNewEnd) {
  // Three one-block tracks; the middle one is two pairs that only carry the history
  // on (filter 4, nothing of their own), then a terminator.
  test::Block kept(1);
  const AdpcmFrame carry = test::make_frame(4, 0, 2);
  kept.set_pairs(0, 2, carry, carry);
  kept.set_pair(2, kTerminatorFrame, kTerminatorFrame);
  kept.set_pairs(3, kFramesPerHalf, kZeroFrame, kZeroFrame);
  test::TempDir dir;
  const std::string data = dir / "TUNE_BK.DS";
  test::write_file(data, test::concat_blocks({test::Block(3), kept, test::Block(5)}));
  test::write_file(dir / "KOVA_318.42", test::build_catalogue({{"first.bin", 0, kStreamBlockSize},
                                                               {"kept.bin", kStreamBlockSize, kStreamBlockSize},
                                                               {"last.bin", 2 * kStreamBlockSize, kStreamBlockSize}}));
  const std::string edits = dir / "edits/";
  fs::create_directories(edits);
  std::vector<std::int16_t> music(2 * 3'000 * kSamplesPerFrame);
  for (std::size_t i = 0; i < music.size(); ++i) {
    music[i] = static_cast<std::int16_t>(9'000.0 * std::sin(0.02 * static_cast<double>(i / 2 + i % 2 * 7)));
  }
  test::write_file(edits + "first.wav", wav_of(music));
  test::write_file(edits + "last.wav", wav_of(music));
  const auto run = test::run_tool({"-r", data, edits});
  ASSERT_EQ(0, run.status) << run.output;
  ASSERT_NE(std::string::npos, run.output.find("keeping kept.bin (unchanged in the game; -d now begins it"))
      << run.output;
  ASSERT_EQ(0, test::run_tool({"-d", data, dir / "after"}).status);
  const std::vector<std::int16_t> first = samples_of(test::read_file(dir / "after/first.wav"));
  const std::vector<std::int16_t> last = samples_of(test::read_file(dir / "after/last.wav"));
  EXPECT_GT(snr_db(music, first), 30.0);
  EXPECT_GT(snr_db(music, last), snr_db(music, first) - 1.5);
  const std::vector<std::int16_t> head(music.begin(), music.begin() + 2 * kSamplesPerFrame);
  EXPECT_GT(snr_db(head, last), snr_db(head, first) - 6.0);
}

}  // namespace
}  // namespace tavrik
