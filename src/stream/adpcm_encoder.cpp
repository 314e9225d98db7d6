#include "stream/adpcm_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "stream/adpcm_arithmetic.h"

namespace tavrik {
namespace {

constexpr unsigned kLargestShift = 12;

struct Candidate {
  std::array<std::uint8_t, kSamplesPerFrame> nibbles{};
  EncoderState state;
  double error = 0.0;
};

// Quantises every sample against the prediction from what the decoder will really
// hold (its exact arithmetic and rounding), so that errors do not accumulate.
Candidate try_encoding(std::span<const std::int16_t, kSamplesPerFrame> samples, EncoderState state, unsigned filter,
                       unsigned shift, double give_up_above) {
  Candidate candidate;
  const double c_last = kFilterCoefficients[filter][0];
  const double c_prev = kFilterCoefficients[filter][1];
  const double inverse_step = 1.0 / static_cast<double>(1u << (kLargestShift - shift));
  for (std::size_t k = 0; k < kSamplesPerFrame; ++k) {
    const double prediction = c_prev * state.prev + c_last * state.last;
    const double wanted = std::clamp((samples[k] - prediction) * inverse_step, -8.0, 7.0);
    const int best_nibble = static_cast<int>(wanted < 0 ? wanted - 0.5 : wanted + 0.5);
    const double best_y = predict(scale_nibble(static_cast<unsigned>(best_nibble) & 0x0Fu, shift), c_last, c_prev,
                                  state.last, state.prev);
    const double difference = static_cast<double>(samples[k]) - sample_from(best_y);
    const double best_error = difference * difference;
    candidate.nibbles[k] = static_cast<std::uint8_t>(best_nibble & 0x0F);
    candidate.error += best_error;
    state.prev = state.last;
    state.last = best_y;
    if (candidate.error > give_up_above) break;
  }
  candidate.state = state;
  return candidate;
}

AdpcmFrame pack(unsigned filter, unsigned shift, const Candidate& candidate) {
  AdpcmFrame frame{};
  frame[0] = static_cast<std::uint8_t>(filter << 4 | shift);
  for (std::size_t j = 0; j < kSamplesPerFrame / 2; ++j) {
    frame[2 + j] = static_cast<std::uint8_t>(candidate.nibbles[2 * j] | candidate.nibbles[2 * j + 1] << 4);
  }
  return frame;
}

// The shift whose step lets the largest residual be reached with a 4-bit nibble.
unsigned shift_for(double largest_residual) {
  unsigned shift = kLargestShift;
  while (shift > 0 && largest_residual > 7.0 * static_cast<double>(1u << (kLargestShift - shift))) --shift;
  return shift;
}

// All thirteen shifts, the given one first, then outward from it, the finer first.
std::array<unsigned, kLargestShift + 1> shifts_outward_from(unsigned centre) {
  std::array<unsigned, kLargestShift + 1> shifts{};
  std::size_t count = 0;
  shifts[count++] = centre;
  for (unsigned distance = 1; count < shifts.size(); ++distance) {
    if (centre + distance <= kLargestShift) shifts[count++] = centre + distance;
    if (distance <= centre) shifts[count++] = centre - distance;
  }
  return shifts;
}

// Filter 0 at scale 4,096 with all-zero nibbles decodes exactly as at scale 1, and
// is not the all-zero frame, which would end a block.
AdpcmFrame never_zero(AdpcmFrame frame) {
  if (frame == kZeroFrame) frame[0] = static_cast<std::uint8_t>(kLargestShift);
  return frame;
}

// The same frame but for the flag byte.
bool same_but_flags(const AdpcmFrame& a, const AdpcmFrame& b) {
  return a[0] == b[0] && std::equal(a.begin() + kFirstNibbleByte, a.end(), b.begin() + kFirstNibbleByte);
}

AdpcmFrame encode_with_filters(std::span<const std::int16_t, kSamplesPerFrame> samples, EncoderState& state,
                               unsigned filter_count, const AdpcmFrame* avoid) {
  // Residuals predicted from the input itself rank the filters and give each one's
  // shift; only the two most promising filters are tried exactly.
  std::array<double, kFilterCount> energy{};
  std::array<double, kFilterCount> largest{};
  for (unsigned filter = 0; filter < filter_count; ++filter) {
    double last = state.last;
    double prev = state.prev;
    for (std::size_t k = 0; k < kSamplesPerFrame; ++k) {
      const double residual =
          samples[k] - (kFilterCoefficients[filter][1] * prev + kFilterCoefficients[filter][0] * last);
      energy[filter] += residual * residual;
      largest[filter] = std::max(largest[filter], std::fabs(residual));
      prev = last;
      last = samples[k];
    }
  }
  std::array<unsigned, kFilterCount> order = {0, 1, 2, 3, 4};
  std::stable_sort(order.begin(), order.begin() + filter_count,
                   [&](unsigned a, unsigned b) { return energy[a] < energy[b]; });

  // Every filter and shift is tried; the likeliest first, so that the others can
  // give up as soon as their error passes the best one's.
  Candidate best;
  best.error = std::numeric_limits<double>::infinity();
  unsigned best_filter = 0;
  unsigned best_shift = kLargestShift;
  for (unsigned rank = 0; rank < filter_count; ++rank) {
    const unsigned filter = order[rank];
    for (const unsigned shift : shifts_outward_from(shift_for(largest[filter]))) {
      const Candidate candidate = try_encoding(samples, state, filter, shift, best.error);
      if (candidate.error < best.error &&
          !(avoid && same_but_flags(never_zero(pack(filter, shift, candidate)), *avoid))) {
        best = candidate;
        best_filter = filter;
        best_shift = shift;
      }
    }
  }
  state = best.state;
  return never_zero(pack(best_filter, best_shift, best));
}

}  // namespace

AdpcmFrame encode_frame(std::span<const std::int16_t, kSamplesPerFrame> samples, EncoderState& state) {
  return encode_with_filters(samples, state, kFilterCount, nullptr);
}

AdpcmFrame encode_frame_unlike(std::span<const std::int16_t, kSamplesPerFrame> samples, EncoderState& state,
                               const AdpcmFrame& avoid) {
  return encode_with_filters(samples, state, kFilterCount, &avoid);
}

AdpcmFrame encode_frame_without_prediction(std::span<const std::int16_t, kSamplesPerFrame> samples,
                                           EncoderState& state) {
  return encode_with_filters(samples, state, 1, nullptr);
}

}  // namespace tavrik
