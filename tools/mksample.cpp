// Writes a sample game folder (KOVA_318.42 and TUNE_BK.DS) with synthesised music,
// so that tavrik can be tried without a game disc.

#include <cstdio>
#include <cstring>
#include <string>

#include "sample/sample_game.h"

using namespace tavrik::sample;

int main(int argc, char** argv) {
  GameSize size = GameSize::Small;
  const char* folder = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--large") == 0) {
      size = GameSize::Large;
    } else if (std::strcmp(argv[i], "--stress") == 0) {
      size = GameSize::Stress;
    } else if (std::strcmp(argv[i], "--never-meet") == 0) {
      size = GameSize::NeverMeet;
    } else if (folder == nullptr) {
      folder = argv[i];
    } else {
      folder = nullptr;
      break;
    }
  }
  if (folder == nullptr) {
    std::printf("usage: tavrik-mksample [--large | --stress | --never-meet] <existing folder>\n");
    return 2;
  }
  const SampleGame game = build_sample_game(size);
  if (!write_sample_game(game, folder)) {
    std::printf("error : can't write the sample game into %s\n", folder);
    return 1;
  }
  for (const SampleTrack& track : game.tracks) {
    if (track.left.empty()) {
      std::printf("%-20s %11u bytes\n", track.name.c_str(), track.size);
    } else {
      const double seconds = static_cast<double>(track.pcm.left.size()) / kSampleRate;
      std::printf("%-20s %11u bytes %6.1f s  SNR %.1f dB\n", track.name.c_str(), track.size, seconds,
                  decoded_snr_db(track));
    }
  }
  std::printf("wrote %s/KOVA_318.42 and %s/TUNE_BK.DS (%zu bytes)\n", folder, folder, game.data.size());
  return 0;
}
