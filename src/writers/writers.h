#pragma once

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "catalogue/data_file.h"
#include "catalogue/track.h"
#include "decoding/decode_pool.h"
#include "output/output_folder.h"
#include "platform/kernel_copy.h"
#include "stream/adpcm_decoder.h"
#include "stream/gate.h"
#include "writers/track_result.h"

namespace tavrik {

// The three writers take the data file, the track and the output folder, position
// the data stream themselves, call `progress` for each write unit that reaches the
// output, and return how the track ended; they print nothing. Each file appears
// under its final name only once complete (see AtomicOutput).

// Copies the track's bytes unchanged to the output folder + name, by the kernel's
// copy while the system takes it; the data stream is back where it was on every path.
TrackResult extract_raw(const DataFile& data, const Track& track, OutputFolder& folder, platform::KernelCopier& copier,
                        const Progress& progress);

// Writes the track as one headerless stereo stream, left and right frames
// alternating, keeping of each block only what the end-of-track gate lets through.
TrackResult extract_interleaved(const DataFile& data, const Track& track, OutputFolder& folder,
                                const Progress& progress);

// The WAV writer's memory (its buffers and the blocks on their way), kept from one
// track to the next of a run so that no track has it allocated and cleared again.
// Had for the first track that gets that far.
class WavWorkspace {
 public:
  WavWorkspace();
  ~WavWorkspace();
  WavWorkspace(const WavWorkspace&) = delete;
  WavWorkspace& operator=(const WavWorkspace&) = delete;

  struct Memory;
  std::unique_ptr<Memory> memory;
};

// Decodes the track into a 16-bit stereo 44,100 Hz WAV named after the name part of
// the track name, going on from the decoder history it is given: the same blocks and
// pairs as the interleaved writer keeps, each block up to its first left terminator.
// With more than one thread in the pool, each block is decoded in stretches by all
// of them, to the same bytes; where the threads' memory cannot be had, pair after
// pair for the rest of the run. The workspace goes with the pool, for the whole run.
TrackResult decode_to_wav(const DataFile& data, const Track& track, OutputFolder& folder, DecoderHistory& history,
                          DecodePool& pool, WavWorkspace& workspace, const Progress& progress);

// Decodes the track as decode_to_wav() does into a WAV written to `stream` (standard
// output), pair after pair, its header's sizes exact from the start: the gate is
// run over the track first. `block` is the memory it reads blocks into.
TrackResult decode_to_stream(const DataFile& data, const Track& track, DecoderHistory& history, std::FILE* stream,
                             std::span<std::uint8_t, kStreamBlockSize> block, const Progress& progress);

// The WAV path: output folder, the name's part after its last separator without its
// last extension, and ".wav".
std::string wav_output_path(const std::string& output_folder, const std::string& name);

// The tracks that a run of -d over every track refuses by their WAV's name, before
// decoding them, so that they leave the decoder's history as it was: a name the
// folder refuses by itself (refusal_of_name), or a WAV name that an earlier track
// (another entry) took. Only the names decide:
// sameness that a folder alone makes (a folder that ignores case on a system that
// does not, a link) is not known here.
std::vector<bool> refused_wav_names(std::span<const Track> tracks);

}  // namespace tavrik
