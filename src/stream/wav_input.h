#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace tavrik {

// Where the samples of a WAV file given to tavrik lie. Only what the tool writes
// is taken: RIFF WAVE, 16-bit PCM, two channels, 44,100 Hz (plain, or
// WAVE_FORMAT_EXTENSIBLE holding PCM); its chunks in any order, unknown ones
// passed over. Nothing is guessed or converted.
struct WavInput {
  std::uint64_t data_offset = 0;  // the first sample's byte
  std::uint64_t data_size = 0;    // bytes of samples, whole stereo frames
  std::string problem;            // why the file is refused; empty when it is taken
};

// Reads up to into.size() bytes at an offset of the file; returns how many it read.
using ReadAt = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> into)>;

// Walks the file's chunks, every size checked against the file's `file_size`.
WavInput read_wav_input(const ReadAt& read_at, std::uint64_t file_size);

}  // namespace tavrik
