#include "stream/stretch_decoder.h"

#include <algorithm>
#include <cstring>

#include "stream/adpcm_arithmetic.h"
#include "util/little_endian.h"

namespace tavrik {
namespace {

constexpr unsigned kSkippedFrameFlags = 7;
constexpr std::size_t kSampleStep = 4;  // a stereo sample frame: left and right, 16 bits each

// Two lanes of doubles, the width every x86-64 processor has (SSE2): each operation
// on it is two separate IEEE operations, rounded as the scalar ones are (and never
// fused: -ffp-contract=off).
using Lanes = double __attribute__((vector_size(16)));
constexpr std::size_t kLanesPerVector = 2;
constexpr std::size_t kVectors = kKernelLanes / kLanesPerVector;

bool same_state(const SlotHistory& a, const SlotHistory& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

Lanes load(const double* from) {
  Lanes lanes;
  std::memcpy(&lanes, from, sizeof lanes);
  return lanes;
}

void store(double* to, Lanes lanes) { std::memcpy(to, &lanes, sizeof lanes); }

// Up to kKernelLanes chains in lockstep; a lane without a chain, or past its
// chain's end, decodes a zero frame into a scratch and is not kept.
void decode_group(Chain* chains, std::size_t count) {
  constexpr std::size_t W = kKernelLanes;
  static constexpr std::uint8_t kIdleFrame[kAdpcmFrameSize] = {};
  alignas(32) double last[W];
  alignas(32) double prev[W];
  alignas(32) double c_last[W];
  alignas(32) double c_prev[W];
  alignas(32) double x[kSamplesPerFrame][W];
  alignas(32) double y[kSamplesPerFrame][W];
  bool kept[W];
  std::size_t frames = 0;
  for (std::size_t lane = 0; lane < W; ++lane) {
    last[lane] = lane < count ? chains[lane].history.last : 0.0;
    prev[lane] = lane < count ? chains[lane].history.prev : 0.0;
    if (lane < count) frames = std::max(frames, chains[lane].count);
  }
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t lane = 0; lane < W; ++lane) {
      const bool active = lane < count && f < chains[lane].count;
      const std::uint8_t* frame = active ? chains[lane].frames + f * kAdpcmFrameSize : kIdleFrame;
      kept[lane] = active && flags_of(frame) != kSkippedFrameFlags;
      const int row = filter_row(filter_of(frame));
      c_last[lane] = kFilterCoefficients[row][0];
      c_prev[lane] = kFilterCoefficients[row][1];
      const unsigned shift = shift_of(frame);
      for (std::size_t j = 0; j < kSamplesPerFrame / 2; ++j) {
        const unsigned byte = frame[kFirstNibbleByte + j];
        x[2 * j][lane] = static_cast<double>(scale_nibble(byte & 0x0Fu, shift));
        x[2 * j + 1][lane] = static_cast<double>(scale_nibble(byte >> 4, shift));
      }
    }
    Lanes last_v[kVectors];
    Lanes prev_v[kVectors];
    Lanes c_last_v[kVectors];
    Lanes c_prev_v[kVectors];
    for (std::size_t v = 0; v < kVectors; ++v) {
      last_v[v] = load(last + v * kLanesPerVector);
      prev_v[v] = load(prev + v * kLanesPerVector);
      c_last_v[v] = load(c_last + v * kLanesPerVector);
      c_prev_v[v] = load(c_prev + v * kLanesPerVector);
    }
    for (std::size_t k = 0; k < kSamplesPerFrame; ++k) {
      for (std::size_t v = 0; v < kVectors; ++v) {
        // (x + c_prev * prev) + c_last * last, as predict() groups it.
        const Lanes with_prev = load(x[k] + v * kLanesPerVector) + c_prev_v[v] * prev_v[v];
        const Lanes next = with_prev + c_last_v[v] * last_v[v];
        prev_v[v] = last_v[v];
        last_v[v] = next;
        store(y[k] + v * kLanesPerVector, next);
      }
    }
    alignas(32) double new_last[W];
    alignas(32) double new_prev[W];
    for (std::size_t v = 0; v < kVectors; ++v) {
      store(new_last + v * kLanesPerVector, last_v[v]);
      store(new_prev + v * kLanesPerVector, prev_v[v]);
    }
    for (std::size_t lane = 0; lane < count; ++lane) {
      if (f >= chains[lane].count) continue;
      std::uint8_t* out = chains[lane].pcm + f * kPcmBytesPerPair;
      if (kept[lane]) {
        last[lane] = new_last[lane];
        prev[lane] = new_prev[lane];
        for (std::size_t k = 0; k < kSamplesPerFrame; ++k) write_s16le(out + k * kSampleStep, sample_from(y[k][lane]));
      } else {
        // A frame that is not decoded gives zeros and keeps the history.
        for (std::size_t k = 0; k < kSamplesPerFrame; ++k) write_s16le(out + k * kSampleStep, 0);
      }
      if (chains[lane].states != nullptr) chains[lane].states[f] = {last[lane], prev[lane]};
    }
  }
  for (std::size_t lane = 0; lane < count; ++lane) chains[lane].history = {last[lane], prev[lane]};
}

}  // namespace

void decode_chains(std::span<Chain> chains) {
  for (std::size_t first = 0; first < chains.size(); first += kKernelLanes) {
    decode_group(chains.data() + first, std::min(kKernelLanes, chains.size() - first));
  }
}

void decode_channel_frame(const std::uint8_t* frame, std::uint8_t* pcm, SlotHistory& history) {
  if (flags_of(frame) == kSkippedFrameFlags) {
    for (std::size_t k = 0; k < kSamplesPerFrame; ++k) write_s16le(pcm + k * kSampleStep, 0);
    return;
  }
  const unsigned shift = shift_of(frame);
  const int row = filter_row(filter_of(frame));
  const double c_last = kFilterCoefficients[row][0];
  const double c_prev = kFilterCoefficients[row][1];
  double last = history.last;
  double prev = history.prev;
  for (std::size_t k = 0; k < kSamplesPerFrame; ++k) {
    const unsigned byte = frame[kFirstNibbleByte + k / 2];
    const unsigned nibble = k % 2 == 0 ? byte & 0x0Fu : byte >> 4;
    const double y = predict(static_cast<double>(scale_nibble(nibble, shift)), c_last, c_prev, last, prev);
    prev = last;
    last = y;
    write_s16le(pcm + k * kSampleStep, sample_from(y));
  }
  history = {last, prev};
}

std::span<Chain> StretchedBlock::plan(BlockView block, std::size_t pairs, std::size_t stretches,
                                      const DecoderHistory& history, std::uint8_t* pcm) {
  stretches_ = std::clamp<std::size_t>(stretches, 1, kMaxStretches);
  const std::size_t length = (pairs + stretches_ - 1) / stretches_;
  const HalfView halves[2] = {left_half(block), right_half(block)};
  const SlotHistory starts[2] = {history.left, history.right};
  for (std::size_t s = 0; s < stretches_; ++s) {
    const std::size_t first = std::min(pairs, s * length);
    const std::size_t count = std::min(pairs, first + length) - first;
    for (std::size_t channel = 0; channel < 2; ++channel) {
      Chain& chain = chains_[2 * s + channel];
      chain.frames = frame_at(halves[channel], first);
      chain.pcm = pcm + first * kPcmBytesPerPair + channel * 2;
      chain.count = count;
      // The first stretch starts from the true history; the others from a guess.
      chain.history = s == 0 ? starts[channel] : SlotHistory{};
      chain.states = s == 0 ? nullptr : states_.data() + channel * kFramesPerHalf + first;
    }
  }
  return std::span<Chain>(chains_.data(), 2 * stretches_);
}

std::size_t StretchedBlock::fix_up(DecoderHistory& history) {
  std::size_t twice = 0;
  SlotHistory* ends[2] = {&history.left, &history.right};
  for (std::size_t channel = 0; channel < 2; ++channel) {
    SlotHistory exact = chains_[channel].history;
    for (std::size_t s = 1; s < stretches_; ++s) {
      const Chain& chain = chains_[2 * s + channel];
      if (chain.count == 0) continue;
      SlotHistory state = exact;
      bool met = false;
      for (std::size_t i = 0; i < chain.count && !met; ++i) {
        decode_channel_frame(chain.frames + i * kAdpcmFrameSize, chain.pcm + i * kPcmBytesPerPair, state);
        ++twice;
        met = same_state(state, chain.states[i]);
      }
      // Once the states meet, the guessed decoding is the true one to the end.
      exact = met ? chain.history : state;
    }
    *ends[channel] = exact;
  }
  return twice;
}

}  // namespace tavrik
