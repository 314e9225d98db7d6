#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "stream/adpcm_decoder.h"
#include "stream/stream_layout.h"

namespace tavrik {

// A stretch of a block's frame pairs, decoded as one two-channel chain: pair i is
// left frame left + 16 i and right frame right + 16 i, and its PCM goes to
// pcm + 112 i, 28 stereo sample frames of 16-bit little-endian samples, exactly as
// decode_frame_pair writes it.
struct Stretch {
  const std::uint8_t* left = nullptr;
  const std::uint8_t* right = nullptr;
  std::uint8_t* pcm = nullptr;
  std::size_t count = 0;
  DecoderHistory history;            // the start; the end once decoded
  DecoderHistory* states = nullptr;  // when set: the history after each pair
};

// How many stretches the kernel runs side by side on one core: sixteen chains, so
// that the multipliers and adders never wait for a chain's previous sample.
constexpr std::size_t kKernelStretches = 8;

// Which vectors the kernel uses: the widest this processor has (AVX2's four lanes
// where there are, chosen at run time), or SSE2's two, which every x86-64 has. The
// bytes are the same; tests compare the two.
enum class KernelWidth { Widest, TwoLanes };

// Decodes each stretch exactly as decode_frame_pair would, pair after pair, up to
// kKernelStretches of them at a time interleaved: every sample is the same separate
// multiply and add, in the same grouping, whatever runs beside it.
void decode_stretches(std::span<Stretch> stretches, KernelWidth width = KernelWidth::Widest);

// Decodes one frame of a channel into the stereo PCM layout above (pcm is the
// channel's first sample), continuing its history: the one-chain reference that the
// kernel falls back on and the fix-up uses.
void decode_channel_frame(const std::uint8_t* frame, std::uint8_t* pcm, SlotHistory& history);

}  // namespace tavrik
