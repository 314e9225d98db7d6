#pragma once

#include <cstdint>
#include <string>

#include "stream/track_io.h"

namespace tavrik {

// Copies the track's bytes unchanged to output_folder + name; the data stream is
// back where it was on every path.
TrackOutcome extract_raw(DataFile& data, const std::string& name, const std::string& output_folder,
                         std::uint32_t data_offset, std::uint32_t size);

// Writes the track as one headerless stereo stream, left and right frames
// alternating, keeping of each block only what the end-of-track gate lets through.
TrackOutcome extract_interleaved(DataFile& data, const std::string& name, const std::string& output_folder,
                                 std::uint32_t data_offset, std::uint32_t size);

// Decodes the track's whole blocks, from the stream's current position, into a
// 16-bit stereo 44,100 Hz WAV named after the name part of the track name.
TrackOutcome decode_to_wav(DataFile& data, std::uint32_t size, const std::string& output_folder,
                           const std::string& name);

// The size of a WAV in which every 16-byte frame of the track gives 28 samples of 2
// bytes, header included: what the walk announces and what the header first claims.
std::uint64_t expected_wav_size(std::uint32_t size);

// The WAV path: output folder, the name's part after its last separator without its
// last extension, and ".wav".
std::string wav_output_path(const std::string& output_folder, const std::string& name);

}  // namespace tavrik
