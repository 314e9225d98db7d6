#include "stream/stretch_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "stream/adpcm_arithmetic.h"
#include "util/little_endian.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#endif

namespace tavrik {
namespace {

constexpr std::size_t kSampleStep = 4;       // a stereo sample frame: left and right, 16 bits each
constexpr std::size_t kRightOffset = 2;      // the right sample's place in it
constexpr unsigned kLargestPlainShift = 12;  // beyond it a scaled nibble wraps around 32 bits

bool same_state(const SlotHistory& a, const SlotHistory& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The pair by the one-chain decoder, into the stereo layout at pcm.
void decode_pair_by_reference(const std::uint8_t* left, const std::uint8_t* right, std::uint8_t* pcm,
                              DecoderHistory& history) {
  decode_frame_pair(FrameView(left, kAdpcmFrameSize), FrameView(right, kAdpcmFrameSize),
                    std::span<std::uint8_t, kPcmBytesPerPair>(pcm, kPcmBytesPerPair), history);
}

#if defined(__SSE2__)

// A sign-extended nibble as a double; times 2^(12 - shift) it is the scaled nibble,
// exactly, for every shift up to 12.
constexpr double kNibbleValues[16] = {0, 1, 2, 3, 4, 5, 6, 7, -8, -7, -6, -5, -4, -3, -2, -1};
// Below this, y + 0.5 truncates to 32 bits as it does to 64, and the low 16 bits agree.
constexpr double kPlainSampleLimit = 2147483648.0;

// Up to kKernelStretches stretches in lockstep, the two channels of each in one SSE2
// register (left in the low lane). Each lane's operations are exactly the scalar
// decoder's: (x + c_prev * prev) + c_last * last, then y + 0.5 truncated. A pair
// with a frame of flag byte 7 or a shift past 12, or a sample past 32 bits, is
// decoded again by the reference from the state it started with. A lane without a
// stretch, or past its end, decodes zero frames into a scratch.
struct Group {
  static constexpr std::size_t W = kKernelStretches;
  Stretch* stretches;
  std::size_t count;
  alignas(16) std::uint8_t scratch[W][kPcmBytesPerPair];
  __m128d last[W];
  __m128d prev[W];
  // The pair being decoded, lane by lane.
  const std::uint8_t* left[W];
  const std::uint8_t* right[W];
  std::uint8_t* out[W];
  __m128d c_last[W];
  __m128d c_prev[W];
  __m128d scale[W];
  __m128d largest[W];
  __m128d start_last[W];
  __m128d start_prev[W];
  bool plain[W];
};

constexpr std::uint8_t kIdleFrame[kAdpcmFrameSize] = {};

// A stretch's histories from its two registers (left in the low lanes), and back.
inline DecoderHistory history_in(__m128d last, __m128d prev) {
  alignas(16) double lasts[2];
  alignas(16) double prevs[2];
  _mm_store_pd(lasts, last);
  _mm_store_pd(prevs, prev);
  return {{lasts[0], prevs[0]}, {lasts[1], prevs[1]}};
}

inline void put_history(const DecoderHistory& history, __m128d& last, __m128d& prev) {
  last = _mm_setr_pd(history.left.last, history.right.last);
  prev = _mm_setr_pd(history.left.prev, history.right.prev);
}

// The number of pairs of the longest stretch, after loading the histories.
inline std::size_t load_group(Group& group) {
  std::size_t pairs = 0;
  for (std::size_t lane = 0; lane < Group::W; ++lane) {
    put_history(lane < group.count ? group.stretches[lane].history : DecoderHistory{}, group.last[lane],
                group.prev[lane]);
    if (lane < group.count) pairs = std::max(pairs, group.stretches[lane].count);
  }
  return pairs;
}

// Reads pair i's frame headers into the lanes.
inline void begin_pair(Group& group, std::size_t i) {
  for (std::size_t lane = 0; lane < Group::W; ++lane) {
    const bool active = lane < group.count && i < group.stretches[lane].count;
    group.left[lane] = active ? group.stretches[lane].left + i * kAdpcmFrameSize : kIdleFrame;
    group.right[lane] = active ? group.stretches[lane].right + i * kAdpcmFrameSize : kIdleFrame;
    group.out[lane] = active ? group.stretches[lane].pcm + i * kPcmBytesPerPair : group.scratch[lane];
    const int left_row = filter_row(filter_of(group.left[lane]));
    const int right_row = filter_row(filter_of(group.right[lane]));
    group.c_last[lane] = _mm_setr_pd(kFilterCoefficients[left_row][0], kFilterCoefficients[right_row][0]);
    group.c_prev[lane] = _mm_setr_pd(kFilterCoefficients[left_row][1], kFilterCoefficients[right_row][1]);
    const unsigned left_shift = shift_of(group.left[lane]);
    const unsigned right_shift = shift_of(group.right[lane]);
    group.plain[lane] = !is_skipped_frame(group.left[lane]) && !is_skipped_frame(group.right[lane]) &&
                        left_shift <= kLargestPlainShift && right_shift <= kLargestPlainShift;
    group.scale[lane] = _mm_setr_pd(static_cast<double>(1u << ((kLargestPlainShift - left_shift) & 15u)),
                                    static_cast<double>(1u << ((kLargestPlainShift - right_shift) & 15u)));
    group.largest[lane] = _mm_setzero_pd();
    group.start_last[lane] = group.last[lane];
    group.start_prev[lane] = group.prev[lane];
  }
}

// After pair i: lanes past their stretch keep their history, pairs the vectors may
// not have decoded exactly are decoded again by the reference, and the states kept.
inline void end_pair(Group& group, std::size_t i) {
  for (std::size_t lane = 0; lane < group.count; ++lane) {
    if (i >= group.stretches[lane].count) {
      // Past its stretch's end the lane decoded a zero frame: its history stays.
      group.last[lane] = group.start_last[lane];
      group.prev[lane] = group.start_prev[lane];
      continue;
    }
    alignas(16) double largest_values[2];
    _mm_store_pd(largest_values, group.largest[lane]);
    if (!group.plain[lane] || !(largest_values[0] < kPlainSampleLimit) || !(largest_values[1] < kPlainSampleLimit)) {
      DecoderHistory state = history_in(group.start_last[lane], group.start_prev[lane]);
      decode_pair_by_reference(group.left[lane], group.right[lane], group.out[lane], state);
      put_history(state, group.last[lane], group.prev[lane]);
    }
    if (group.stretches[lane].states != nullptr) {
      group.stretches[lane].states[i] = history_in(group.last[lane], group.prev[lane]);
    }
  }
}

inline void store_group(Group& group) {
  for (std::size_t lane = 0; lane < group.count; ++lane) {
    group.stretches[lane].history = history_in(group.last[lane], group.prev[lane]);
  }
}

// The 28 samples of the pair in every lane, two lanes (one stretch) a register.
void decode_pair_sse2(Group& group) {
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFF'FFFF'FFFF'FFFF));
  for (std::size_t j = 0; j < kSamplesPerFrame / 2; ++j) {
    for (std::size_t lane = 0; lane < Group::W; ++lane) {
      const unsigned left_byte = group.left[lane][kFirstNibbleByte + j];
      const unsigned right_byte = group.right[lane][kFirstNibbleByte + j];
      const unsigned nibbles[2][2] = {{left_byte & 0x0Fu, right_byte & 0x0Fu}, {left_byte >> 4, right_byte >> 4}};
      for (std::size_t half_byte = 0; half_byte < 2; ++half_byte) {
        const __m128d x = _mm_mul_pd(
            _mm_setr_pd(kNibbleValues[nibbles[half_byte][0]], kNibbleValues[nibbles[half_byte][1]]), group.scale[lane]);
        const __m128d with_prev = _mm_add_pd(x, _mm_mul_pd(group.c_prev[lane], group.prev[lane]));
        const __m128d y = _mm_add_pd(with_prev, _mm_mul_pd(group.c_last[lane], group.last[lane]));
        group.prev[lane] = group.last[lane];
        group.last[lane] = y;
        const __m128d shifted = _mm_add_pd(y, half);
        group.largest[lane] = _mm_max_pd(group.largest[lane], _mm_and_pd(shifted, magnitude));
        // The two truncated samples' low 16 bits, left then right, as 4 bytes.
        const __m128i words = _mm_shufflelo_epi16(_mm_cvttpd_epi32(shifted), _MM_SHUFFLE(3, 3, 2, 0));
        const std::uint32_t both = static_cast<std::uint32_t>(_mm_cvtsi128_si32(words));
        std::memcpy(group.out[lane] + (2 * j + half_byte) * kSampleStep, &both, sizeof both);
      }
    }
  }
}

// A group of stretches, pair after pair, with the given vectors for the samples.
void decode_group_with(Stretch* stretches, std::size_t count, void (*decode_pair)(Group&)) {
  Group group;
  group.stretches = stretches;
  group.count = count;
  const std::size_t pairs = load_group(group);
  for (std::size_t i = 0; i < pairs; ++i) {
    begin_pair(group, i);
    decode_pair(group);
    end_pair(group, i);
  }
  store_group(group);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TAVRIK_HAS_AVX2_KERNEL 1

// AVX2, and a system that saves the 256-bit registers (OSXSAVE, and XCR0 with the
// SSE and AVX states). Asked here, when first decoding, rather than by the
// compiler's processor model, which every run of the tool would set up at start.
bool processor_has_avx2() {
  constexpr unsigned kOsXsave = 1u << 27;
  constexpr unsigned kAvx = 1u << 28;
  constexpr unsigned kAvx2 = 1u << 5;
  constexpr unsigned kSseAndAvxStates = 6;
  unsigned a = 0;
  unsigned b = 0;
  unsigned c = 0;
  unsigned d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & kOsXsave) == 0 || (c & kAvx) == 0) return false;
  unsigned xcr0_low = 0;
  unsigned xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & kSseAndAvxStates) != kSseAndAvxStates) return false;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & kAvx2) != 0;
}

// The same with two stretches a 256-bit register (AVX2 processors): the lanes'
// operations are the same IEEE multiplies and adds, four at a time. No fused
// multiply-add: the target is AVX2 alone, and contraction is off.
__attribute__((target("avx2"))) void decode_pair_avx2(Group& group) {
  constexpr std::size_t kVectors = Group::W / 2;
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFF'FFFF'FFFF'FFFF));
  __m256d last[kVectors];
  __m256d prev[kVectors];
  __m256d c_last[kVectors];
  __m256d c_prev[kVectors];
  __m256d scale[kVectors];
  __m256d largest[kVectors];
  for (std::size_t v = 0; v < kVectors; ++v) {
    last[v] = _mm256_set_m128d(group.last[2 * v + 1], group.last[2 * v]);
    prev[v] = _mm256_set_m128d(group.prev[2 * v + 1], group.prev[2 * v]);
    c_last[v] = _mm256_set_m128d(group.c_last[2 * v + 1], group.c_last[2 * v]);
    c_prev[v] = _mm256_set_m128d(group.c_prev[2 * v + 1], group.c_prev[2 * v]);
    scale[v] = _mm256_set_m128d(group.scale[2 * v + 1], group.scale[2 * v]);
    largest[v] = _mm256_setzero_pd();
  }
  for (std::size_t j = 0; j < kSamplesPerFrame / 2; ++j) {
    for (std::size_t v = 0; v < kVectors; ++v) {
      const std::size_t a = 2 * v;
      const std::size_t b = 2 * v + 1;
      const unsigned bytes[4] = {group.left[a][kFirstNibbleByte + j], group.right[a][kFirstNibbleByte + j],
                                 group.left[b][kFirstNibbleByte + j], group.right[b][kFirstNibbleByte + j]};
      for (std::size_t half_byte = 0; half_byte < 2; ++half_byte) {
        const unsigned shift = 4 * static_cast<unsigned>(half_byte);
        const __m256d values =
            _mm256_setr_pd(kNibbleValues[(bytes[0] >> shift) & 0x0Fu], kNibbleValues[(bytes[1] >> shift) & 0x0Fu],
                           kNibbleValues[(bytes[2] >> shift) & 0x0Fu], kNibbleValues[(bytes[3] >> shift) & 0x0Fu]);
        const __m256d x = _mm256_mul_pd(values, scale[v]);
        const __m256d with_prev = _mm256_add_pd(x, _mm256_mul_pd(c_prev[v], prev[v]));
        const __m256d y = _mm256_add_pd(with_prev, _mm256_mul_pd(c_last[v], last[v]));
        prev[v] = last[v];
        last[v] = y;
        const __m256d shifted = _mm256_add_pd(y, half);
        largest[v] = _mm256_max_pd(largest[v], _mm256_and_pd(shifted, magnitude));
        // Four truncated samples (left a, right a, left b, right b); the low 16 bits
        // of each pair of them, as 4 bytes for each stretch.
        const __m128i truncated = _mm256_cvttpd_epi32(shifted);
        const __m128i words =
            _mm_shufflehi_epi16(_mm_shufflelo_epi16(truncated, _MM_SHUFFLE(3, 3, 2, 0)), _MM_SHUFFLE(3, 3, 2, 0));
        const std::uint32_t first = static_cast<std::uint32_t>(_mm_cvtsi128_si32(words));
        const std::uint32_t second = static_cast<std::uint32_t>(_mm_extract_epi32(words, 2));
        std::memcpy(group.out[a] + (2 * j + half_byte) * kSampleStep, &first, sizeof first);
        std::memcpy(group.out[b] + (2 * j + half_byte) * kSampleStep, &second, sizeof second);
      }
    }
  }
  for (std::size_t v = 0; v < kVectors; ++v) {
    group.last[2 * v] = _mm256_castpd256_pd128(last[v]);
    group.last[2 * v + 1] = _mm256_extractf128_pd(last[v], 1);
    group.prev[2 * v] = _mm256_castpd256_pd128(prev[v]);
    group.prev[2 * v + 1] = _mm256_extractf128_pd(prev[v], 1);
    group.largest[2 * v] = _mm256_castpd256_pd128(largest[v]);
    group.largest[2 * v + 1] = _mm256_extractf128_pd(largest[v], 1);
  }
}

#endif

// The widest vectors this processor has, asked once, or two lanes.
void decode_group(Stretch* stretches, std::size_t count, KernelWidth width) {
#if defined(TAVRIK_HAS_AVX2_KERNEL)
  static const bool avx2 = processor_has_avx2();
  if (avx2 && width == KernelWidth::Widest) {
    decode_group_with(stretches, count, decode_pair_avx2);
    return;
  }
#endif
  (void)width;
  decode_group_with(stretches, count, decode_pair_sse2);
}

#else

// Without SSE2, each stretch is decoded by the reference, pair after pair.
void decode_group(Stretch* stretches, std::size_t count, KernelWidth) {
  for (std::size_t lane = 0; lane < count; ++lane) {
    Stretch& stretch = stretches[lane];
    for (std::size_t i = 0; i < stretch.count; ++i) {
      decode_pair_by_reference(stretch.left + i * kAdpcmFrameSize, stretch.right + i * kAdpcmFrameSize,
                               stretch.pcm + i * kPcmBytesPerPair, stretch.history);
      if (stretch.states != nullptr) stretch.states[i] = stretch.history;
    }
  }
}

#endif

}  // namespace

void decode_stretches(std::span<Stretch> stretches, KernelWidth width) {
  for (std::size_t first = 0; first < stretches.size(); first += kKernelStretches) {
    decode_group(stretches.data() + first, std::min(kKernelStretches, stretches.size() - first), width);
  }
}

void decode_channel_frame(const std::uint8_t* frame, std::uint8_t* pcm, SlotHistory& history) {
  // A skipped frame leaves these zeros.
  std::array<std::int16_t, kSamplesPerFrame> samples{};
  decode_frame(FrameView(frame, kAdpcmFrameSize), samples, 1, history);
  for (std::size_t k = 0; k < kSamplesPerFrame; ++k) write_s16le(pcm + k * kSampleStep, samples[k]);
}

std::span<Stretch> StretchedBlock::plan(BlockView block, std::size_t pairs, std::size_t stretches,
                                        const DecoderHistory& history, std::uint8_t* pcm) {
  count_ = std::clamp<std::size_t>(stretches, 1, kMaxStretches);
  const std::size_t length = (pairs + count_ - 1) / count_;
  for (std::size_t s = 0; s < count_; ++s) {
    const std::size_t first = std::min(pairs, s * length);
    Stretch& stretch = stretches_[s];
    stretch.left = frame_at(left_half(block), first);
    stretch.right = frame_at(right_half(block), first);
    stretch.pcm = pcm + first * kPcmBytesPerPair;
    stretch.count = std::min(pairs, first + length) - first;
    // The first stretch starts from the true history; the others from a guess.
    stretch.history = s == 0 ? history : DecoderHistory{};
    stretch.states = s == 0 ? nullptr : states_.data() + first;
  }
  return std::span<Stretch>(stretches_.data(), count_);
}

std::size_t StretchedBlock::fix_up(DecoderHistory& history) {
  std::size_t twice = 0;
  DecoderHistory exact = stretches_[0].history;
  for (std::size_t s = 1; s < count_; ++s) {
    const Stretch& stretch = stretches_[s];
    if (stretch.count == 0) continue;
    // From the true history, until each channel's state is the guess's: both
    // channels in one loop while both are decoded again, then the one left alone.
    DecoderHistory state = exact;
    bool left_met = false;
    bool right_met = false;
    for (std::size_t i = 0; i < stretch.count && !(left_met && right_met); ++i) {
      const std::uint8_t* left = stretch.left + i * kAdpcmFrameSize;
      const std::uint8_t* right = stretch.right + i * kAdpcmFrameSize;
      std::uint8_t* pcm = stretch.pcm + i * kPcmBytesPerPair;
      if (!left_met && !right_met) {
        decode_frame_pair(FrameView(left, kAdpcmFrameSize), FrameView(right, kAdpcmFrameSize),
                          std::span<std::uint8_t, kPcmBytesPerPair>(pcm, kPcmBytesPerPair), state);
        twice += 2;
      } else if (!left_met) {
        decode_channel_frame(left, pcm, state.left);
        ++twice;
      } else {
        decode_channel_frame(right, pcm + kRightOffset, state.right);
        ++twice;
      }
      left_met = left_met || same_state(state.left, stretch.states[i].left);
      right_met = right_met || same_state(state.right, stretch.states[i].right);
    }
    // Once the states meet, the guessed decoding is the true one to the end.
    exact.left = left_met ? stretch.history.left : state.left;
    exact.right = right_met ? stretch.history.right : state.right;
  }
  history = exact;
  return twice;
}

}  // namespace tavrik
