#pragma once

#include <cstdint>
#include <string>

#include "stream/adpcm_decoder.h"
#include "stream/track_io.h"

namespace tavrik {

// The three writers take the data file, the track and the output folder, position
// the data stream themselves and report whether the track was written. Each file
// appears under its final name only once complete (see TrackOutput).

// Copies the track's bytes unchanged to the output folder + name; the data stream is
// back where it was on every path.
TrackOutcome extract_raw(DataFile& data, const Track& track, OutputFolder& folder);

// Writes the track as one headerless stereo stream, left and right frames
// alternating, keeping of each block only what the end-of-track gate lets through.
TrackOutcome extract_interleaved(DataFile& data, const Track& track, OutputFolder& folder);

// Decodes the track into a 16-bit stereo 44,100 Hz WAV named after the name part of
// the track name, going on from the decoder history it is given: the same blocks and
// pairs as the interleaved writer keeps, each block up to its first left terminator.
TrackOutcome decode_to_wav(DataFile& data, const Track& track, OutputFolder& folder, DecoderHistory& history);

// The WAV path: output folder, the name's part after its last separator without its
// last extension, and ".wav".
std::string wav_output_path(const std::string& output_folder, const std::string& name);

}  // namespace tavrik
