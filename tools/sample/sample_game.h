#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sample/music.h"
#include "stream/stream_layout.h"

namespace tavrik::sample {

// How a track's last block is filled after its music, as game archives do it.
enum class Padding { EqualFrames, Terminator, ZeroFrames };

struct SampleTrack {
  std::string name;
  std::uint32_t data_offset = 0;
  std::uint32_t size = 0;
  Padding padding = Padding::ZeroFrames;
  StereoPcm pcm;                 // the synthesised music, 28 zero samples first
  std::vector<AdpcmFrame> left;  // the encoded music, frame by frame
  std::vector<AdpcmFrame> right;
};

struct SampleGame {
  std::vector<SampleTrack> tracks;
  std::vector<std::uint8_t> catalogue;  // the executable KOVA_318.42
  std::vector<std::uint8_t> data;       // the archive TUNE_BK.DS
};

// Small: the music, about 12 MB. Large: about 390 MB of its blocks, for timing.
// Stress: frames of every filter, shift and flag byte, and gate layouts, without music.
// NeverMeet: about 40 MB of slowly fading frames, on which a decoding started from
// a guessed history meets the true one as late as the arithmetic allows.
enum class GameSize { Small, Large, Stress, NeverMeet };

// Synthesises, encodes and lays out a whole game; the same bytes on every run.
SampleGame build_sample_game(GameSize size);

// The signal-to-noise ratio, in dB, of the track's frames decoded by the tool's
// decoder against the synthesised music, both channels together.
double decoded_snr_db(const SampleTrack& track);

// Writes KOVA_318.42 and TUNE_BK.DS into an existing folder; false on failure.
bool write_sample_game(const SampleGame& game, const std::string& folder);

}  // namespace tavrik::sample
