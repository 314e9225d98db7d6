/*
 * Copies decoded PCM into the WAV writer's buffer, whole samples only.
 */
#include "stream/wav_buffer.h"

#include <algorithm>
#include <cstring>

namespace tavrik {

std::size_t store_pcm(std::span<const std::uint8_t> pcm, std::uint8_t* buffer, std::size_t& fill) {
  // For example, with 3 bytes free and 28 offered, 2 are copied.
  const std::size_t count = std::min(kWavBufferSize - fill, pcm.size()) / 2 * 2;
  std::memcpy(buffer + fill, pcm.data(), count);
  fill += count;
  return count;
}

}  // namespace tavrik
