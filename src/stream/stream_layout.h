#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace tavrik {

// A track is a run of StreamBlocks; each block holds the left ChannelHalf, then the
// right one; each half is a row of 16-byte AdpcmFrames of 28 samples.
constexpr std::size_t kAdpcmFrameSize = 16;
constexpr std::size_t kFramesPerHalf = 12'800;
constexpr std::size_t kChannelHalfSize = kFramesPerHalf * kAdpcmFrameSize;  // 204,800
constexpr std::size_t kStreamBlockSize = 2 * kChannelHalfSize;              // 409,600
constexpr std::size_t kSamplesPerFrame = 28;

// A frame's first byte holds its filter (high nibble) and shift (low nibble), the
// second its flags; the other 14 bytes hold the 28 sample nibbles, low nibble first.
constexpr std::size_t kFlagsByte = 1;
constexpr std::size_t kFirstNibbleByte = 2;

using AdpcmFrame = std::array<std::uint8_t, kAdpcmFrameSize>;
using FrameView = std::span<const std::uint8_t, kAdpcmFrameSize>;
using HalfView = std::span<const std::uint8_t, kChannelHalfSize>;
using BlockView = std::span<const std::uint8_t, kStreamBlockSize>;

// How many blocks -d reads for a track of this many bytes: the last one whole.
inline std::uint64_t blocks_of(std::uint64_t size) { return (size + kStreamBlockSize - 1) / kStreamBlockSize; }

inline unsigned filter_of(const std::uint8_t* frame) { return frame[0] >> 4; }
inline unsigned shift_of(const std::uint8_t* frame) { return frame[0] & 0x0Fu; }
inline unsigned flags_of(const std::uint8_t* frame) { return frame[kFlagsByte]; }

constexpr AdpcmFrame kZeroFrame = {};
constexpr AdpcmFrame kSilentFrameA = {0x0C, 0x00};
constexpr AdpcmFrame kSilentFrameB = {0x0C, 0x02};
constexpr AdpcmFrame kTerminatorFrame = {0x00, 0x07, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77,
                                         0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77};

// Frames are equal when all 16 bytes are; compared as two 64-bit words.
inline bool frames_equal(const std::uint8_t* a, const std::uint8_t* b) {
  std::uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, a, 8);
  std::memcpy(&b0, b, 8);
  if (a0 != b0) return false;
  std::memcpy(&a1, a + 8, 8);
  std::memcpy(&b1, b + 8, 8);
  return a1 == b1;
}

inline bool frames_equal(const std::uint8_t* a, const AdpcmFrame& pattern) { return frames_equal(a, pattern.data()); }

// Frame i of a channel half.
inline const std::uint8_t* frame_at(HalfView half, std::size_t index) { return half.data() + index * kAdpcmFrameSize; }

// The two channel halves of a block.
inline HalfView left_half(BlockView block) { return block.first<kChannelHalfSize>(); }
inline HalfView right_half(BlockView block) { return block.last<kChannelHalfSize>(); }

}  // namespace tavrik
