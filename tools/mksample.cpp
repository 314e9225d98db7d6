// Writes a sample game folder (KOVA_318.42 and TUNE_BK.DS) with synthesised music,
// so that tavrik can be tried without a game disc.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "sample/sample_game.h"

using namespace tavrik::sample;

namespace {

constexpr const char* kUsage =
    "usage: tavrik-mksample [--large | --stress | --never-meet] <folder>\n"
    "Writes a sample game, KOVA_318.42 and TUNE_BK.DS, into the folder (made if\n"
    "missing), with synthesised stereo music, so that tavrik can be tried without\n"
    "a game disc. The same bytes on every run.\n"
    "  (none)        six tracks of music, about 12 MB\n"
    "  --large       about 390 MB made of its blocks, for timing\n"
    "  --stress      frames of every filter, shift and flag byte, no music\n"
    "  --never-meet  about 40 MB of slowly fading frames, on which decoding from\n"
    "                a guessed history meets the true one as late as it can\n"
    "  --help        this text\n";

}  // namespace

int main(int argc, char** argv) {
  GameSize size = GameSize::Small;
  const char* folder = nullptr;
  bool usage_error = false;
  // Size flags may come in any order and the last one wins; "--help" anywhere prints the text and
  // exits 0 at once, even after a bad argument.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("%s", kUsage);
      return 0;
    }
    if (std::strcmp(argv[i], "--large") == 0) {
      size = GameSize::Large;
    } else if (std::strcmp(argv[i], "--stress") == 0) {
      size = GameSize::Stress;
    } else if (std::strcmp(argv[i], "--never-meet") == 0) {
      size = GameSize::NeverMeet;
    } else if (argv[i][0] == '-' || folder != nullptr) {
      usage_error = true;
    } else {
      folder = argv[i];
    }
  }
  if (folder == nullptr || usage_error) {
    std::printf("%s", kUsage);
    return 2;
  }
  std::error_code error;
  // The error code is not checked: a folder that can't be made shows up as the write failure
  // below.
  std::filesystem::create_directories(folder, error);
  const SampleGame game = build_sample_game(size);
  if (!write_sample_game(game, folder)) {
    std::printf("error : can't write the sample game into %s\n", folder);
    return 1;
  }
  for (const SampleTrack& track : game.tracks) {
    // Only tracks synthesised and encoded here have frames; stress, never-meet and large tracks
    // report just their size.
    if (track.left.empty()) {
      std::printf("%-20s %11u bytes\n", track.name.c_str(), track.size);
    } else {
      // The length includes the 28 leading zero samples: a 20 s piece gives 882,028 samples, about
      // 20.0 s.
      const double seconds = static_cast<double>(track.pcm.left.size()) / kSampleRate;
      std::printf("%-20s %11u bytes %6.1f s  SNR %.1f dB\n", track.name.c_str(), track.size, seconds,
                  decoded_snr_db(track));
    }
  }
  // The byte count is the archive's size only, not the catalogue's.
  std::printf("wrote %s/KOVA_318.42 and %s/TUNE_BK.DS (%zu bytes)\n", folder, folder, game.data.size());
  return 0;
}
