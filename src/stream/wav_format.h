#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tavrik {

// The WAV file tavrik writes: a 44-byte header for 16-bit stereo PCM at 44,100 Hz,
// then the samples. Two header fields hold sizes: the RIFF chunk's (the file less
// the 8 bytes of "RIFF" and that field) and the data chunk's (the file less the header).
constexpr std::size_t kWavHeaderSize = 44;
constexpr std::size_t kRiffSizeOffset = 4;
constexpr std::size_t kDataSizeOffset = 40;
constexpr std::uint64_t kRiffChunkStart = 8;
constexpr std::uint64_t kLargestRiffSize = 0xFFFF'FFFF;

// clang-format off
constexpr std::array<std::uint8_t, kWavHeaderSize> kWavHeaderTemplate = {
    'R', 'I', 'F', 'F', 0, 0, 0, 0,                // RIFF chunk size, filled in
    'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
    16, 0, 0, 0,                                   // format chunk size
    1, 0,                                          // PCM
    2, 0,                                          // two channels
    0x44, 0xAC, 0, 0,                              // 44,100 sample frames a second
    0x10, 0xB1, 0x02, 0,                           // 176,400 bytes a second
    4, 0,                                          // bytes per sample frame
    16, 0,                                         // bits per sample
    'd', 'a', 't', 'a', 0, 0, 0, 0};               // data chunk size, filled in
// clang-format on

using WavHeader = std::array<std::uint8_t, kWavHeaderSize>;

// Puts the two size fields for a file of this length into a header, each modulo
// 2^32: the sizes first claimed, and the real ones at the end.
void put_wav_sizes(WavHeader& header, std::uint64_t file_length);

// True when the header's 32-bit RIFF size can describe a file of this length.
inline bool header_can_describe(std::uint64_t file_length) { return file_length - kRiffChunkStart <= kLargestRiffSize; }

// The size of a WAV in which every 16-byte frame of a track of `size` bytes gives
// 28 samples of 2 bytes, header included: what the walk announces and what the
// header first claims.
std::uint64_t expected_wav_size(std::uint32_t size);

}  // namespace tavrik
