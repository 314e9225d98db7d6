#pragma once

// The decoder's exact arithmetic, shared by the decoder and by the encoder that
// must track what the decoder will compute.

#include <cmath>
#include <cstdint>

namespace tavrik {

constexpr int kFilterCount = 5;

// Prediction weights, exact multiples of 1/64: the weight of history_last first.
constexpr double kFilterCoefficients[kFilterCount][2] = {
    {0.0, 0.0}, {60.0 / 64, 0.0}, {115.0 / 64, -52.0 / 64}, {98.0 / 64, -55.0 / 64}, {122.0 / 64, -60.0 / 64}};

// The table has five rows; any other filter number predicts nothing, like row 0.
inline int filter_row(unsigned filter) { return filter < kFilterCount ? static_cast<int>(filter) : 0; }

// A 4-bit sample, sign-extended, shifted left by (12 - shift) taken modulo 32 on
// 32 bits: shifts 13 to 15 shift by 31, 30 and 29 and keep the low 32 bits.
inline std::int32_t scale_nibble(unsigned nibble, unsigned shift) {
  const std::int32_t value = static_cast<std::int32_t>(nibble ^ 8u) - 8;
  const unsigned count = (12u - shift) & 31u;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << count);
}

// y = (x + c_prev * history_prev) + c_last * history_last, in exactly this grouping,
// each operation rounded to double. A scaled nibble converts to double exactly.
inline double predict(double x, double c_last, double c_prev, double history_last, double history_prev) {
  const double with_prev = x + c_prev * history_prev;
  return with_prev + c_last * history_last;
}

// Deliberately not rounding to nearest: y + 0.5 truncated toward zero, and only the
// low 16 bits kept, without clamping (-1.875 gives -1, 32,768 gives -32,768,
// 60,415 gives -5,121).
std::int16_t sample_from_huge(double shifted);

inline std::int16_t sample_from(double y) {
  const double shifted = y + 0.5;
  if (std::fabs(shifted) < 9.0e18) [[likely]] {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int64_t>(shifted)));
  }
  return sample_from_huge(shifted);
}

}  // namespace tavrik
