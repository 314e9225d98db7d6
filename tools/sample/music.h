#pragma once

#include <cstdint>
#include <vector>

namespace tavrik::sample {

constexpr int kSampleRate = 44'100;

struct StereoPcm {
  std::vector<std::int16_t> left;
  std::vector<std::int16_t> right;
};

// A piece of music in the given style, of about the given length, the same samples
// on every machine (the synthesis uses no library function whose last bit may vary).
struct PieceStyle {
  int root_note;  // MIDI note of the key's root
  int beats_per_minute;
  double seconds;
  unsigned seed;  // chooses the progression and the melody
  bool minor;
};

StereoPcm synthesise_piece(const PieceStyle& style);

}  // namespace tavrik::sample
