/*
 * Fills the WAV header's two size fields and predicts a track's WAV size from its whole ADPCM
 * frames.
 */
#include "stream/wav_format.h"

#include "stream/stream_layout.h"
#include "util/little_endian.h"

namespace tavrik {
namespace {

constexpr std::uint64_t kPcmBytesPerFrame = 2 * kSamplesPerFrame;  // 28 samples of 2 bytes from each frame

}  // namespace

void put_wav_sizes(WavHeader& header, std::uint64_t file_length) {
  write_u32le(header.data() + kRiffSizeOffset, static_cast<std::uint32_t>(file_length - kRiffChunkStart));
  write_u32le(header.data() + kDataSizeOffset, static_cast<std::uint32_t>(file_length - kWavHeaderSize));
}

std::uint64_t expected_wav_size(std::uint32_t size) {
  // A partial trailing frame counts for nothing: 100 bytes give 6 frames, so 6 × 56 + 44 = 380.
  return kPcmBytesPerFrame * (size / kAdpcmFrameSize) + kWavHeaderSize;
}

}  // namespace tavrik
