// The sample game, and tavrik run on it in every mode through the built binary.

#include "sample/sample_game.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "app/walk.h"
#include "decoding/decode_pool.h"
#include "decoding/track_blocks.h"
#include "decoding/track_decode.h"
#include "platform/kernel_copy.h"
#include "stream/wav_format.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace tavrik::sample {
namespace {

using test::Bytes;

const SampleGame& small_game() {
  static const SampleGame game = build_sample_game(GameSize::Small);
  return game;
}

TEST(SampleGame, IsTheSameOnEveryRun) {
  const SampleGame again = build_sample_game(GameSize::Small);
  EXPECT_EQ(small_game().catalogue, again.catalogue);
  EXPECT_EQ(small_game().data, again.data);
}

TEST(SampleGame, HasTheLayoutsTheToolMeets) {
  const SampleGame& game = small_game();
  ASSERT_GE(game.tracks.size(), 5u);
  bool odd_size_followed = false;
  bool under_a_block = false;
  bool folder_name = false;
  bool several_dots = false;
  for (const SampleTrack& track : game.tracks) {
    odd_size_followed |= track.size % kStreamBlockSize != 0 && track.data_offset + track.size < game.data.size();
    under_a_block |= track.size < kStreamBlockSize;
    folder_name |= track.name.find('\\') != std::string::npos;
    several_dots |= std::count(track.name.begin(), track.name.end(), '.') > 1;
    // A first pair of filter 0 makes the history carried from the track before harmless.
    EXPECT_EQ(0, track.left[0][0] >> 4);
    EXPECT_EQ(0, track.right[0][0] >> 4);
    EXPECT_GE(decoded_snr_db(track), 45.0) << track.name;
  }
  EXPECT_TRUE(odd_size_followed && under_a_block && folder_name && several_dots);
  EXPECT_GE(game.data.size(), 10'000'000u);
  EXPECT_LE(game.data.size(), 30'000'000u);
}

double snr_db(const SampleTrack& track, const Bytes& wav) {
  double signal = 0.0;
  double noise = 0.0;
  const std::size_t frames = (wav.size() - 44) / 4;
  for (std::size_t i = 0; i < frames; ++i) {
    for (int channel = 0; channel < 2; ++channel) {
      const std::size_t at = 44 + 4 * i + 2 * static_cast<std::size_t>(channel);
      const auto got = static_cast<std::int16_t>(wav[at] | wav[at + 1] << 8);
      const std::int16_t original = channel == 0 ? track.pcm.left[i] : track.pcm.right[i];
      signal += static_cast<double>(original) * original;
      noise += std::pow(static_cast<double>(original) - got, 2);
    }
  }
  return 10 * std::log10(signal / noise);
}

Bytes interleaved_frames(const SampleTrack& track) {
  Bytes out;
  for (std::size_t i = 0; i < track.left.size(); ++i) {
    out.insert(out.end(), track.left[i].begin(), track.left[i].end());
    out.insert(out.end(), track.right[i].begin(), track.right[i].end());
  }
  // The terminator pair belongs to the stream; only what follows it is padding.
  if (track.padding == Padding::Terminator) {
    for (int side = 0; side < 2; ++side) out.insert(out.end(), kTerminatorFrame.begin(), kTerminatorFrame.end());
  }
  return out;
}

std::string wav_name(const std::string& track_name) {
  std::string name = track_name.substr(track_name.rfind('\\') + 1);
  return name.substr(0, name.rfind('.')) + ".wav";
}

std::string file_name(const std::string& track_name) {
  std::string name = track_name;
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

TEST(SampleGame, ToolWritesItInEveryMode) {
  const SampleGame& game = small_game();
  test::TempDir dir;
  ASSERT_TRUE(write_sample_game(game, dir.path()));
  const std::string data_path = dir / "TUNE_BK.DS";
  for (const std::string mode : {"-d", test::kNoOption, "-e"}) {
    const std::string out = dir / ("out" + mode) + "/";
    std::filesystem::create_directory(out);  // bgm/ is made by the tool
    const auto result = test::run_tool(test::with_option(mode, {data_path, out}));
    ASSERT_EQ(0, result.status) << result.output;
    const std::string announcement = mode == "-d" ? "decodeing " : "extracting ";
    std::size_t announcements = 0;
    for (std::size_t at = 0; (at = result.output.find(announcement, at)) != std::string::npos; ++at) ++announcements;
    EXPECT_EQ(game.tracks.size(), announcements) << mode;

    for (const SampleTrack& track : game.tracks) {
      if (mode == "-e") {
        EXPECT_EQ(Bytes(game.data.begin() + track.data_offset, game.data.begin() + track.data_offset + track.size),
                  test::read_file(out + file_name(track.name)))
            << track.name;
      } else if (mode == test::kNoOption) {
        EXPECT_EQ(interleaved_frames(track), test::read_file(out + file_name(track.name))) << track.name;
      } else {
        const Bytes wav = test::read_file(out + wav_name(track.name));
        // Every track is decoded whole, a track shorter than one block included.
        ASSERT_EQ(44 + track.left.size() * 112, wav.size()) << track.name;
        EXPECT_GE(snr_db(track, wav), 45.0) << track.name;
      }
    }
  }
}

// The raw copies by the kernel and by the read and write loop are the same files
// with the same console, on the sample game and on the stress game.
TEST(SampleGame, RawCopiesAreTheSameWithoutTheKernelCopy) {
  for (const GameSize size : {GameSize::Small, GameSize::Stress}) {
    const SampleGame game = build_sample_game(size);
    test::TempDir dir;
    ASSERT_TRUE(write_sample_game(game, dir.path()));
    std::string consoles[2];
    for (const int way : {0, 1}) {
      std::filesystem::create_directory(dir / ("out" + std::to_string(way)));
      platform::KernelCopier copier;
      DecodePool pool(1);
      if (way == 1) copier.refuse_after(0);
      test::ConsoleCapture console;
      EXPECT_EQ(
          0, run_catalogue(dir / "TUNE_BK.DS", dir / ("out" + std::to_string(way)) + "/", RunMode::Raw, copier, pool));
      consoles[way] = console.text();
      consoles[way].erase(0, consoles[way].find('\n'));  // the header names the folder
    }
    EXPECT_EQ(consoles[0], consoles[1]);
    for (const SampleTrack& track : game.tracks) {
      const Bytes by_kernel = test::read_file(dir / "out0/" + file_name(track.name));
      EXPECT_EQ(Bytes(game.data.begin() + track.data_offset, game.data.begin() + track.data_offset + track.size),
                by_kernel)
          << track.name;
      EXPECT_EQ(by_kernel, test::read_file(dir / "out1/" + file_name(track.name))) << track.name;
    }
  }
}

// Every file and line of a folder, to compare two runs' outputs.
std::map<std::string, Bytes> files_in(const std::string& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file())
      files[entry.path().string().substr(folder.size())] = test::read_file(entry.path().string());
  }
  return files;
}

// The sample game's archive cut into tracks of two blocks: each begins in the middle
// of a phrase, where the decoding goes on from the history the track before ended
// with, which a track that starts from silence would not show.
void recatalogue_mid_phrase(const SampleGame& game, const std::string& folder) {
  std::vector<test::CatalogueTrack> tracks;
  constexpr std::uint32_t kTrackSize = 2 * kStreamBlockSize;
  for (std::uint32_t offset = 0; offset < game.data.size(); offset += kTrackSize) {
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(kTrackSize, game.data.size() - offset));
    tracks.push_back({"part" + std::to_string(tracks.size() + 1) + ".bin", offset, size});
  }
  test::write_file(folder + "/KOVA_318.42", test::build_catalogue(tracks));
}

// The WAVs of every track of the game in the folder by the one-chain reference:
// pair after pair, the history carried from track to track.
std::map<std::string, Bytes> reference_wavs(const std::string& folder) {
  std::map<std::string, Bytes> wavs;
  const platform::FileHandle archive = platform::open_for_reading(folder + "/TUNE_BK.DS");
  const platform::FileHandle catalogue_file = platform::open_for_reading(folder + "/KOVA_318.42");
  const DataFile data{ByteSource(archive.get()), folder + "/TUNE_BK.DS"};
  const ByteSource catalogue(catalogue_file.get());
  std::vector<std::uint8_t> block(kStreamBlockSize);
  DecoderHistory history;
  for (int i = 0; i < kCatalogueCapacity; ++i) {
    CatalogueEntry entry;
    Track track;
    if (read_table_slot(catalogue, i, entry, track.name) != TableSlot::Track) break;
    track.data_offset = entry.data_offset;
    track.size = entry.size;
    Bytes wav(kWavHeaderSize);
    TrackBlocks blocks(data, track);
    decode_track_blocks(
        std::span<std::uint8_t, kStreamBlockSize>(block.data(), kStreamBlockSize),
        [&](std::span<std::uint8_t, kStreamBlockSize> into) { return blocks.next(into); }, history, [](std::size_t) {},
        [&](std::span<const std::uint8_t, kPcmBytesPerPair> pcm) {
          wav.insert(wav.end(), pcm.begin(), pcm.end());
          return true;
        });
    WavHeader header = kWavHeaderTemplate;
    put_wav_sizes(header, wav.size());
    std::copy(header.begin(), header.end(), wav.begin());
    wavs[wav_output_path("", track.name)] = std::move(wav);
  }
  return wavs;
}

// Decoding on one thread, two, or seven (more than the machine has) gives the
// files of the one-chain reference decoder and the same console, on the sample and
// stress games, on the sample game cut into tracks that begin mid-phrase, and on
// the fading game, where blocks are cut less after those that meet late.
TEST(SampleGame, DecodingIsTheSameOnAnyNumberOfThreads) {
  const struct {
    GameSize size;
    bool mid_phrase;
  } games[] = {
      {GameSize::Small, false}, {GameSize::Small, true}, {GameSize::Stress, false}, {GameSize::NeverMeet, false}};
  for (const auto& [size, mid_phrase] : games) {
    const SampleGame game = build_sample_game(size);
    test::TempDir dir;
    ASSERT_TRUE(write_sample_game(game, dir.path()));
    if (mid_phrase) recatalogue_mid_phrase(game, dir.path());
    const std::map<std::string, Bytes> reference = reference_wavs(dir.path());
    std::string first_console;
    for (const unsigned threads : {1u, 2u, 7u}) {
      const std::string out = dir / ("out" + std::to_string(threads)) + "/";
      std::filesystem::create_directory(out);
      platform::KernelCopier copier;
      DecodePool pool(threads);
      test::ConsoleCapture console;
      EXPECT_EQ(0, run_catalogue(dir / "TUNE_BK.DS", out, RunMode::Decode, copier, pool)) << threads;
      std::string text = console.text();
      text.erase(0, text.find('\n'));  // the header names the folder
      const std::map<std::string, Bytes> files = files_in(out);
      EXPECT_TRUE(reference == files) << threads << " threads";
      if (threads == 1) {
        first_console = text;
        continue;
      }
      EXPECT_EQ(first_console, text) << threads;
    }
  }
}

// FNV-1a, 64 bits: enough to tell whether any byte of the outputs moved.
std::uint64_t fnv1a(std::uint64_t hash, const std::string_view bytes) {
  for (const char c : bytes) hash = (hash ^ static_cast<std::uint8_t>(c)) * 0x100000001B3ull;
  return hash;
}

// Every output of every mode on the sample game, and the console, are pinned: a
// change that makes the tool faster must not move a byte.
TEST(SampleGame, OutputsStayExactlyAsPinned) {
  const SampleGame& game = small_game();
  test::TempDir dir;
  ASSERT_TRUE(write_sample_game(game, dir.path()));
  const struct {
    const char* mode;
    std::uint64_t pinned;
  } cases[] = {{test::kNoOption, 0xe66a0fe7a6b613efull}, {"-e", 0x17b73c4b6362c213ull}, {"-d", 0x060bb1d2b5b760faull}};
  for (const auto& c : cases) {
    const std::string out = dir / (std::string("out") + c.mode) + "/";
    std::filesystem::create_directory(out);  // bgm/ is made by the tool
    const auto result = test::run_tool(test::with_option(c.mode, {dir / "TUNE_BK.DS", out}));
    ASSERT_EQ(0, result.status);
    // The header names the output folder, which differs from run to run.
    std::uint64_t hash = fnv1a(0xCBF29CE484222325ull, result.output.substr(result.output.find('\n', 31)));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
      if (entry.is_regular_file()) files.push_back(entry.path().string().substr(out.size()));
    }
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
      const Bytes bytes = test::read_file(out + file);
      hash = fnv1a(hash, file);
      hash = fnv1a(hash, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    EXPECT_EQ(c.pinned, hash) << c.mode << std::hex << " 0x" << hash;
  }
}

}  // namespace
}  // namespace tavrik::sample
