#include "decoding/stretch_kernel.h"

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
constexpr unsigned kLargestPlainShift = 12;  // beyond it a scaled nibble wraps around 32 bits

// The pair by the one-chain decoder, into the stereo layout at pcm.
void decode_pair_by_reference(const std::uint8_t* left, const std::uint8_t* right, std::uint8_t* pcm,
                              DecoderHistory& history) {
  decode_frame_pair(FrameView(left, kAdpcmFrameSize), FrameView(right, kAdpcmFrameSize),
                    std::span<std::uint8_t, kPcmBytesPerPair>(pcm, kPcmBytesPerPair), history);
}

#if defined(__SSE2__)

// The kernel decodes up to kKernelStretches stretches in lockstep, pair after pair,
// on one core: each stretch's left and right channel is a lane, lane 2 s + c for
// stretch s and channel c (0 left, 1 right), so that a register holds whole
// stretches. A pair goes in three steps: the lanes' nibbles are turned into rows,
// one per sample, across the lanes; the chains run through the rows, every lane
// the scalar decoder's own operations, (x + c_prev * prev) + c_last * last, then
// y + 0.5 truncated to 32 bits; and the truncated samples go out to each stretch's
// PCM as 16-bit stereo words. A pair with a frame of flag byte 7 or a shift past
// 12, or a sample that 32 bits cannot hold, is decoded again by the reference from the state
// it started with. A lane without a stretch, or past its end, decodes a zero frame
// into a scratch.
constexpr std::size_t kLanes = 2 * kKernelStretches;
// The nibble rows are made, and the samples stored, eight lanes (four stretches) at a time.
constexpr std::size_t kLaneBlock = 8;
static_assert(kLanes % kLaneBlock == 0);
// A frame's 16 bytes as 32 nibble places; the samples are places 4 to 31.
constexpr std::size_t kNibblePlaces = 2 * kAdpcmFrameSize;
constexpr std::size_t kFirstSamplePlace = 2 * kFirstNibbleByte;
// The nibbles are kept as signed bytes of sixteen times the sample's value (the
// nibble in the high four bits), so that the scale that makes them the scaled
// nibble, 2^(12 - shift) / 16, is exact for every shift up to 12.
constexpr double nibble_scale(unsigned shift) {
  double scale = 1.0;
  for (unsigned k = shift; k < kLargestPlainShift - 4; ++k) scale *= 2.0;
  for (unsigned k = kLargestPlainShift - 4; k < shift; ++k) scale /= 2.0;
  return scale;
}
constexpr std::array<double, 16> kNibbleScales = [] {
  std::array<double, 16> scales{};
  for (unsigned shift = 0; shift < scales.size(); ++shift) scales[shift] = nibble_scale(shift);
  return scales;
}();
// What the truncation to 32 bits gives for a value it cannot hold; such a sample,
// or one that truncates to this value, is decoded again by the reference.
constexpr std::int32_t kUnheldSample = INT32_MIN;

struct Group {
  Stretch* stretches;
  std::size_t count;
  alignas(32) double last[kLanes];
  alignas(32) double prev[kLanes];
  alignas(32) double c_last[kLanes];
  alignas(32) double c_prev[kLanes];
  alignas(32) double scale[kLanes];
  double start_last[kLanes];
  double start_prev[kLanes];
  // The pair being decoded: each lane's frame, each stretch's PCM.
  const std::uint8_t* frames[kLanes];
  std::uint8_t* out[kKernelStretches];
  bool plain[kKernelStretches];
  alignas(16) std::int8_t nibbles[kNibblePlaces][kLanes];
  alignas(32) std::int32_t samples[kSamplesPerFrame][kLanes];
  alignas(16) std::uint8_t scratch[kKernelStretches][kPcmBytesPerPair];
};

constexpr std::uint8_t kIdleFrame[kAdpcmFrameSize] = {};
// How far ahead of the pair being decoded its frames are fetched into the cache.
constexpr std::size_t kPrefetchDistance = 32 * kAdpcmFrameSize;

DecoderHistory lane_history(const double* last, const double* prev, std::size_t stretch) {
  return {{last[2 * stretch], prev[2 * stretch]}, {last[2 * stretch + 1], prev[2 * stretch + 1]}};
}

void put_lane_history(const DecoderHistory& history, double* last, double* prev, std::size_t stretch) {
  last[2 * stretch] = history.left.last;
  prev[2 * stretch] = history.left.prev;
  last[2 * stretch + 1] = history.right.last;
  prev[2 * stretch + 1] = history.right.prev;
}

// The number of pairs of the longest stretch, after loading the histories.
std::size_t load_group(Group& group) {
  std::size_t pairs = 0;
  for (std::size_t s = 0; s < kKernelStretches; ++s) {
    put_lane_history(s < group.count ? group.stretches[s].history : DecoderHistory{}, group.last, group.prev, s);
    if (s < group.count) pairs = std::max(pairs, group.stretches[s].count);
  }
  return pairs;
}

// Reads pair i's frame headers into the lanes.
void begin_pair(Group& group, std::size_t i) {
  for (std::size_t s = 0; s < kKernelStretches; ++s) {
    const bool active = s < group.count && i < group.stretches[s].count;
    const std::uint8_t* left = active ? group.stretches[s].left + i * kAdpcmFrameSize : kIdleFrame;
    const std::uint8_t* right = active ? group.stretches[s].right + i * kAdpcmFrameSize : kIdleFrame;
    group.out[s] = active ? group.stretches[s].pcm + i * kPcmBytesPerPair : group.scratch[s];
    if (active) {
      // Sixteen streams of frames are more than the processor foresees on its own.
      _mm_prefetch(reinterpret_cast<const char*>(left + kPrefetchDistance), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(right + kPrefetchDistance), _MM_HINT_T0);
    }
    group.plain[s] = !is_skipped_frame(left) && !is_skipped_frame(right) && shift_of(left) <= kLargestPlainShift &&
                     shift_of(right) <= kLargestPlainShift;
    const std::uint8_t* frames[2] = {left, right};
    for (std::size_t c = 0; c < 2; ++c) {
      const std::size_t lane = 2 * s + c;
      const int row = filter_row(filter_of(frames[c]));
      group.frames[lane] = frames[c];
      group.c_last[lane] = kFilterCoefficients[row][0];
      group.c_prev[lane] = kFilterCoefficients[row][1];
      group.scale[lane] = kNibbleScales[shift_of(frames[c])];
      group.start_last[lane] = group.last[lane];
      group.start_prev[lane] = group.prev[lane];
    }
  }
}

// Turns a block of eight lanes' frames into nibble rows: place p of every lane's
// frame side by side, as signed bytes of 16 times the value. Three rounds of
// unpacking transpose eight lanes of sixteen places into sixteen rows of eight.
void make_nibble_rows(Group& group, std::size_t first_lane) {
  const __m128i high_nibbles = _mm_set1_epi8(static_cast<char>(0xF0));
  __m128i places[2][kLaneBlock];
  for (std::size_t lane = 0; lane < kLaneBlock; ++lane) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group.frames[first_lane + lane]));
    const __m128i low = _mm_and_si128(_mm_slli_epi16(bytes, 4), high_nibbles);
    const __m128i high = _mm_and_si128(bytes, high_nibbles);
    places[0][lane] = _mm_unpacklo_epi8(low, high);
    places[1][lane] = _mm_unpackhi_epi8(low, high);
  }
  for (std::size_t part = 0; part < 2; ++part) {
    const __m128i* p = places[part];
    __m128i pairs[8];
    for (std::size_t k = 0; k < 4; ++k) {
      pairs[2 * k] = _mm_unpacklo_epi8(p[2 * k], p[2 * k + 1]);
      pairs[2 * k + 1] = _mm_unpackhi_epi8(p[2 * k], p[2 * k + 1]);
    }
    __m128i quads[8];
    for (std::size_t k = 0; k < 2; ++k) {
      for (std::size_t h = 0; h < 2; ++h) {
        quads[4 * k + 2 * h] = _mm_unpacklo_epi16(pairs[4 * k + h], pairs[4 * k + 2 + h]);
        quads[4 * k + 2 * h + 1] = _mm_unpackhi_epi16(pairs[4 * k + h], pairs[4 * k + 2 + h]);
      }
    }
    // quads[q] holds lanes 0-3 (q < 4) or 4-7 of places 4 (q % 4) to 4 (q % 4) + 3;
    // joined, they give two rows a register.
    for (std::size_t q = 0; q < 4; ++q) {
      const std::size_t place = part * kAdpcmFrameSize + 4 * q;
      const __m128i rows[2] = {_mm_unpacklo_epi32(quads[q], quads[q + 4]), _mm_unpackhi_epi32(quads[q], quads[q + 4])};
      for (std::size_t r = 0; r < 2; ++r) {
        double* first = reinterpret_cast<double*>(&group.nibbles[place + 2 * r][first_lane]);
        double* second = reinterpret_cast<double*>(&group.nibbles[place + 2 * r + 1][first_lane]);
        _mm_storel_pd(first, _mm_castsi128_pd(rows[r]));
        _mm_storeh_pd(second, _mm_castsi128_pd(rows[r]));
      }
    }
  }
}

// Marks the stretches with a sample the truncation could not hold as not plain:
// `wrapped` has a bit a lane, from first_lane on.
void mark_wrapped(Group& group, std::size_t first_lane, unsigned wrapped) {
  for (std::size_t lane = 0; (wrapped >> lane) != 0; lane += 2) {
    if ((wrapped >> lane & 3u) != 0) group.plain[(first_lane + lane) / 2] = false;
  }
}

// Each stretch's 28 stereo words from the truncated samples, four samples at a time.
void store_samples_sse2(Group& group) {
  const __m128i unheld = _mm_set1_epi32(kUnheldSample);
  for (std::size_t first_lane = 0; first_lane < kLanes; first_lane += 4) {
    __m128i wrapped = _mm_setzero_si128();
    std::uint8_t* first = group.out[first_lane / 2];
    std::uint8_t* second = group.out[first_lane / 2 + 1];
    for (std::size_t t = 0; t < kSamplesPerFrame; t += 4) {
      __m128i rows[4];
      for (std::size_t k = 0; k < 4; ++k) {
        const __m128i row = _mm_load_si128(reinterpret_cast<const __m128i*>(group.samples[t + k] + first_lane));
        wrapped = _mm_or_si128(wrapped, _mm_cmpeq_epi32(row, unheld));
        // The low 16 bits, sign-extended, so that packing keeps them as they are.
        rows[k] = _mm_srai_epi32(_mm_slli_epi32(row, 16), 16);
      }
      // Stereo words: the two stretches' of samples t and t + 2, then t + 1 and t + 3.
      const __m128i even = _mm_packs_epi32(rows[0], rows[2]);
      const __m128i odd = _mm_packs_epi32(rows[1], rows[3]);
      const __m128i low = _mm_unpacklo_epi32(even, odd);
      const __m128i high = _mm_unpackhi_epi32(even, odd);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(first + t * kSampleStep), _mm_unpacklo_epi64(low, high));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(second + t * kSampleStep), _mm_unpackhi_epi64(low, high));
    }
    mark_wrapped(group, first_lane, static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(wrapped))));
  }
}

// After pair i: lanes past their stretch keep their history, pairs the vectors may
// not have decoded exactly are decoded again by the reference, and the states kept.
void end_pair(Group& group, std::size_t i) {
  for (std::size_t s = 0; s < group.count; ++s) {
    Stretch& stretch = group.stretches[s];
    if (i >= stretch.count) {
      // Past its stretch's end the lane decoded a zero frame: its history stays.
      put_lane_history(lane_history(group.start_last, group.start_prev, s), group.last, group.prev, s);
      continue;
    }
    if (!group.plain[s]) {
      DecoderHistory state = lane_history(group.start_last, group.start_prev, s);
      decode_pair_by_reference(group.frames[2 * s], group.frames[2 * s + 1], group.out[s], state);
      put_lane_history(state, group.last, group.prev, s);
    }
    if (stretch.states != nullptr) stretch.states[i] = lane_history(group.last, group.prev, s);
  }
}

void store_group(Group& group) {
  for (std::size_t s = 0; s < group.count; ++s) group.stretches[s].history = lane_history(group.last, group.prev, s);
}

// The chains through the 28 rows, one stretch (two lanes) a register, eight lanes at
// a time (sixteen registers would not hold more).
void run_chains_sse2(Group& group) {
  constexpr std::size_t kVectors = kLaneBlock / 2;
  const __m128d half = _mm_set1_pd(0.5);
  const __m128i zero = _mm_setzero_si128();
  for (std::size_t first_lane = 0; first_lane < kLanes; first_lane += kLaneBlock) {
    __m128d last[kVectors];
    __m128d prev[kVectors];
    for (std::size_t v = 0; v < kVectors; ++v) {
      last[v] = _mm_load_pd(group.last + first_lane + 2 * v);
      prev[v] = _mm_load_pd(group.prev + first_lane + 2 * v);
    }
    for (std::size_t t = 0; t < kSamplesPerFrame; ++t) {
      // The row's eight signed bytes as 32-bit integers: each byte to the top, then
      // shifted down with its sign.
      const __m128i row =
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&group.nibbles[kFirstSamplePlace + t][first_lane]));
      const __m128i words = _mm_unpacklo_epi8(zero, row);
      const __m128i lanes_low = _mm_srai_epi32(_mm_unpacklo_epi16(zero, words), 24);
      const __m128i lanes_high = _mm_srai_epi32(_mm_unpackhi_epi16(zero, words), 24);
      const __m128i values[kVectors] = {lanes_low, _mm_unpackhi_epi64(lanes_low, lanes_low), lanes_high,
                                        _mm_unpackhi_epi64(lanes_high, lanes_high)};
      for (std::size_t v = 0; v < kVectors; ++v) {
        const std::size_t lane = first_lane + 2 * v;
        const __m128d x = _mm_mul_pd(_mm_cvtepi32_pd(values[v]), _mm_load_pd(group.scale + lane));
        const __m128d with_prev = _mm_add_pd(x, _mm_mul_pd(_mm_load_pd(group.c_prev + lane), prev[v]));
        const __m128d y = _mm_add_pd(with_prev, _mm_mul_pd(_mm_load_pd(group.c_last + lane), last[v]));
        prev[v] = last[v];
        last[v] = y;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(group.samples[t] + first_lane + 2 * v),
                         _mm_cvttpd_epi32(_mm_add_pd(y, half)));
      }
    }
    for (std::size_t v = 0; v < kVectors; ++v) {
      _mm_store_pd(group.last + first_lane + 2 * v, last[v]);
      _mm_store_pd(group.prev + first_lane + 2 * v, prev[v]);
    }
  }
}

// How a pair's chains run and its samples are stored, by vector width.
struct Kernel {
  void (*run_chains)(Group&);
  void (*store_samples)(Group&);
};

// A group of stretches, pair after pair.
void decode_group_with(Stretch* stretches, std::size_t count, const Kernel& kernel) {
  Group group;
  group.stretches = stretches;
  group.count = count;
  const std::size_t pairs = load_group(group);
  for (std::size_t i = 0; i < pairs; ++i) {
    begin_pair(group, i);
    for (std::size_t first_lane = 0; first_lane < kLanes; first_lane += kLaneBlock) make_nibble_rows(group, first_lane);
    kernel.run_chains(group);
    kernel.store_samples(group);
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

// One register's chains (two stretches) through sample t.
struct Chains256 {
  __m256d last;
  __m256d prev;
};

__attribute__((target("avx2"), always_inline)) inline void step_avx2(Chains256& chains, Group& group,
                                                                     std::size_t first_lane, std::size_t t) {
  std::int32_t bytes = 0;
  std::memcpy(&bytes, &group.nibbles[kFirstSamplePlace + t][first_lane], sizeof bytes);
  const __m128i values = _mm_cvtepi8_epi32(_mm_cvtsi32_si128(bytes));
  const __m256d x = _mm256_mul_pd(_mm256_cvtepi32_pd(values), _mm256_load_pd(group.scale + first_lane));
  const __m256d with_prev = _mm256_add_pd(x, _mm256_mul_pd(_mm256_load_pd(group.c_prev + first_lane), chains.prev));
  const __m256d y = _mm256_add_pd(with_prev, _mm256_mul_pd(_mm256_load_pd(group.c_last + first_lane), chains.last));
  chains.prev = chains.last;
  chains.last = y;
  const __m256d shifted = _mm256_add_pd(y, _mm256_set1_pd(0.5));
  _mm_store_si128(reinterpret_cast<__m128i*>(group.samples[t] + first_lane), _mm256_cvttpd_epi32(shifted));
}

// The same with two stretches a 256-bit register (AVX2 processors): the lanes'
// operations are the same IEEE multiplies and adds, four at a time. No fused
// multiply-add: the target is AVX2 alone, and contraction is off. The four
// registers' chains are named one by one so that they stay in registers.
__attribute__((target("avx2"))) void run_chains_avx2(Group& group) {
  static_assert(kLanes == 16);
  Chains256 a{_mm256_load_pd(group.last), _mm256_load_pd(group.prev)};
  Chains256 b{_mm256_load_pd(group.last + 4), _mm256_load_pd(group.prev + 4)};
  Chains256 c{_mm256_load_pd(group.last + 8), _mm256_load_pd(group.prev + 8)};
  Chains256 d{_mm256_load_pd(group.last + 12), _mm256_load_pd(group.prev + 12)};
  for (std::size_t t = 0; t < kSamplesPerFrame; ++t) {
    step_avx2(a, group, 0, t);
    step_avx2(b, group, 4, t);
    step_avx2(c, group, 8, t);
    step_avx2(d, group, 12, t);
  }
  const Chains256* all[] = {&a, &b, &c, &d};
  for (std::size_t v = 0; v < 4; ++v) {
    _mm256_store_pd(group.last + 4 * v, all[v]->last);
    _mm256_store_pd(group.prev + 4 * v, all[v]->prev);
  }
}

// The stereo words eight lanes (four stretches) at a time: each row's low 16 bits
// picked in each 128-bit half, then the rows of four samples joined.
__attribute__((target("avx2"))) void store_samples_avx2(Group& group) {
  const __m256i unheld = _mm256_set1_epi32(kUnheldSample);
  // Bytes 0, 1, 4, 5, 8, 9, 12, 13 of each half to its low eight bytes.
  const __m256i low_words = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                             0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
  for (std::size_t first_lane = 0; first_lane < kLanes; first_lane += kLaneBlock) {
    __m256i wrapped = _mm256_setzero_si256();
    std::uint8_t* const* out = group.out + first_lane / 2;
    for (std::size_t t = 0; t < kSamplesPerFrame; t += 4) {
      __m256i words[4];
      for (std::size_t k = 0; k < 4; ++k) {
        const __m256i row = _mm256_load_si256(reinterpret_cast<const __m256i*>(group.samples[t + k] + first_lane));
        wrapped = _mm256_or_si256(wrapped, _mm256_cmpeq_epi32(row, unheld));
        // Stereo words of stretches 0 and 1 (low half), 2 and 3 (high half).
        words[k] = _mm256_shuffle_epi8(row, low_words);
      }
      const __m256i early = _mm256_unpacklo_epi32(words[0], words[1]);
      const __m256i late = _mm256_unpacklo_epi32(words[2], words[3]);
      const __m256i even = _mm256_unpacklo_epi64(early, late);  // stretches 0 and 2
      const __m256i odd = _mm256_unpackhi_epi64(early, late);   // stretches 1 and 3
      const std::size_t at = t * kSampleStep;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0] + at), _mm256_castsi256_si128(even));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[1] + at), _mm256_castsi256_si128(odd));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2] + at), _mm256_extracti128_si256(even, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[3] + at), _mm256_extracti128_si256(odd, 1));
    }
    mark_wrapped(group, first_lane, static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(wrapped))));
  }
}

#endif

// The widest vectors this processor has, asked once, or two lanes.
void decode_group(Stretch* stretches, std::size_t count, KernelWidth width) {
#if defined(TAVRIK_HAS_AVX2_KERNEL)
  static const bool avx2 = processor_has_avx2();
  if (avx2 && width == KernelWidth::Widest) {
    decode_group_with(stretches, count, Kernel{run_chains_avx2, store_samples_avx2});
    return;
  }
#endif
  (void)width;
  decode_group_with(stretches, count, Kernel{run_chains_sse2, store_samples_sse2});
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

}  // namespace tavrik
