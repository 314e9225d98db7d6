#include "sample/music.h"

#include <algorithm>
#include <array>

namespace tavrik::sample {
namespace {

// 2 to the power k/12: the twelve semitone ratios of one octave.
constexpr std::array<double, 12> kSemitoneRatios = {1.0,
                                                    1.0594630943592953,
                                                    1.122462048309373,
                                                    1.189207115002721,
                                                    1.2599210498948732,
                                                    1.3348398541700344,
                                                    1.4142135623730951,
                                                    1.4983070768766815,
                                                    1.5874010519681994,
                                                    1.681792830507429,
                                                    1.7817974362806785,
                                                    1.8877486253633868};

constexpr double kPi = 3.14159265358979323846;
constexpr double kPhaseUnit = 4294967296.0;  // one full turn of a 32-bit phase

double note_frequency(int midi) {
  const int from_a = midi - 69;
  int octave = from_a >= 0 ? from_a / 12 : -((-from_a + 11) / 12);
  const int semitone = from_a - 12 * octave;
  double frequency = 440.0 * kSemitoneRatios[static_cast<std::size_t>(semitone)];
  for (; octave > 0; --octave) frequency *= 2.0;
  for (; octave < 0; ++octave) frequency *= 0.5;
  return frequency;
}

// Sine of a 32-bit phase by a polynomial: plain arithmetic, the same bits everywhere.
double sine(std::uint32_t phase) {
  // Fold into the quarter turn [-pi/2, pi/2].
  const std::int32_t signed_phase = static_cast<std::int32_t>(phase);  // (-pi, pi]
  double x = static_cast<double>(signed_phase) * (2.0 * kPi / kPhaseUnit);
  if (x > kPi / 2) x = kPi - x;
  if (x < -kPi / 2) x = -kPi - x;
  const double x2 = x * x;
  // Taylor series to x^11: error below 6e-8 on the quarter turn.
  return x * (1.0 - x2 / 6.0 * (1.0 - x2 / 20.0 * (1.0 - x2 / 42.0 * (1.0 - x2 / 72.0 * (1.0 - x2 / 110.0)))));
}

// One turn of the sine in 65,536 steps, indexed by a phase's top 16 bits.
const std::array<double, 65'536>& sine_table() {
  static const auto table = [] {
    std::array<double, 65'536> values{};
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = sine(static_cast<std::uint32_t>(i << 16));
    return values;
  }();
  return table;
}

double table_sine(std::uint32_t phase) { return sine_table()[phase >> 16]; }

struct Note {
  double start;   // seconds
  double length;  // seconds
  int midi;
  double gain;
  double brightness;  // weight of the second harmonic
};

// A linear-congruential generator: the melody is the same on every machine.
struct Random {
  std::uint32_t state;
  std::uint32_t next() {
    state = state * 1'664'525u + 1'013'904'223u;
    return state >> 8;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

void render(const Note& note, std::vector<double>& out) {
  constexpr double kAttack = 0.02;
  constexpr double kRelease = 0.25;
  const std::size_t first = static_cast<std::size_t>(note.start * kSampleRate);
  const std::size_t count = static_cast<std::size_t>((note.length + kRelease) * kSampleRate);
  const std::uint32_t increment = static_cast<std::uint32_t>(note_frequency(note.midi) / kSampleRate * kPhaseUnit);
  std::uint32_t phase = 0;
  for (std::size_t i = 0; i < count && first + i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    double envelope = t < kAttack ? t / kAttack : 1.0 - 0.3 * std::min(1.0, (t - kAttack) / 0.3);
    if (t > note.length) envelope *= std::max(0.0, 1.0 - (t - note.length) / kRelease);
    const double wave = table_sine(phase) + note.brightness * table_sine(2 * phase) + 0.08 * table_sine(3 * phase);
    out[first + i] += note.gain * envelope * wave;
    phase += increment;
  }
}

std::vector<std::int16_t> to_pcm(const std::vector<double>& mix) {
  std::vector<std::int16_t> pcm(mix.size());
  const std::size_t fade = kSampleRate / 2;
  for (std::size_t i = 0; i < mix.size(); ++i) {
    double value = mix[i];
    if (i + fade > mix.size()) value *= static_cast<double>(mix.size() - i) / static_cast<double>(fade);
    value = std::clamp(value, -32'000.0, 32'000.0);
    pcm[i] = static_cast<std::int16_t>(value < 0 ? value - 0.5 : value + 0.5);
  }
  return pcm;
}

}  // namespace

StereoPcm synthesise_piece(const PieceStyle& style) {
  const std::size_t length = static_cast<std::size_t>(style.seconds * kSampleRate);
  std::vector<double> left(length, 0.0);
  std::vector<double> right(length, 0.0);
  Random random{style.seed * 2'654'435'761u + 1u};

  const double beat = 60.0 / style.beats_per_minute;
  const double bar = 4 * beat;
  // Chord roots as scale degrees, in semitones from the key's root.
  const std::array<int, 7> major = {0, 2, 4, 5, 7, 9, 11};
  const std::array<int, 7> minor = {0, 2, 3, 5, 7, 8, 10};
  const std::array<int, 7>& scale = style.minor ? minor : major;
  const std::array<std::array<int, 4>, 3> progressions = {{{0, 5, 3, 4}, {0, 3, 4, 0}, {5, 3, 0, 4}}};
  const auto& progression = progressions[static_cast<std::size_t>(random.below(3))];

  int melody_degree = 7;
  for (int bar_index = 0; bar_index * bar < style.seconds; ++bar_index) {
    const double bar_start = bar_index * bar;
    const int degree = progression[static_cast<std::size_t>(bar_index % 4)];
    auto chord_note = [&](int step) {
      const int d = degree + 2 * step;
      return style.root_note + scale[static_cast<std::size_t>(d % 7)] + 12 * (d / 7);
    };
    // Left: a sustained pad of the chord and a bass note.
    for (int step = 0; step < 3; ++step) render({bar_start, bar * 0.95, chord_note(step), 1'900.0, 0.15}, left);
    render({bar_start, bar * 0.9, chord_note(0) - 12, 2'600.0, 0.25}, left);
    // Right: an arpeggio of the chord, and a melody above it.
    for (int eighth = 0; eighth < 8; ++eighth) {
      const int step = (eighth % 4 == 3) ? 1 : eighth % 4;
      render({bar_start + eighth * beat / 2, beat * 0.45, chord_note(step) + 12, 1'500.0, 0.3}, right);
    }
    for (int quarter = 0; quarter < 4; ++quarter) {
      if (random.below(5) == 0) continue;  // a rest now and then
      melody_degree = std::clamp(melody_degree + random.below(5) - 2, 3, 12);
      const int midi =
          style.root_note + 12 + scale[static_cast<std::size_t>(melody_degree % 7)] + 12 * (melody_degree / 7);
      render({bar_start + quarter * beat, beat * 0.8, midi, 2'400.0, 0.2}, right);
      render({bar_start + quarter * beat, beat * 0.8, midi, 700.0, 0.1}, left);  // a faint echo on the left
    }
  }
  return {to_pcm(left), to_pcm(right)};
}

}  // namespace tavrik::sample
