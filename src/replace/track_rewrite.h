#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "stream/adpcm_decoder.h"
#include "stream/stream_layout.h"

namespace tavrik {

// A track's place in the archive as it is now: the bytes its music may fill (its
// room: its catalogue size, or more where zero bytes follow it), of which the first
// `size` are the track's, and the archive's bytes after them up to the end of their
// last block, which -d reads with it (zero past the archive's end).
struct TrackSpace {
  std::span<const std::uint8_t> bytes;
  std::span<const std::uint8_t> after;
  std::size_t size = 0;
};

// How many frame pairs of music a room of this many bytes can hold: its whole
// blocks, and of a last partial block the pairs whose right frame lies inside it.
std::uint64_t pairs_that_fit(std::uint32_t room);

// How the old track ends, which the new one keeps: the frames after its content in
// its last block (its end-of-track frames), and whether its decoding leaves the
// history at zero, as a track ending in silence does.
struct TrackEnd {
  std::size_t block_content = 0;  // the pairs of its last block that -d decodes
  bool silent = false;
};

// The old track's last-block content (of its own `size` bytes); `silent` is the
// caller's to tell.
TrackEnd track_end_of(const TrackSpace& space);

// True when -d leaves this history at zero, as after a silent frame of filter 0.
bool is_silent(const DecoderHistory& history);

// Reads the next stereo samples of the music, left and right alternating; false
// when they cannot be read.
using ReadSamples = std::function<bool(std::span<std::int16_t> interleaved)>;

// The music as it goes into the track: its sample frames, the frame pairs they
// fill, and whether a silent pair follows to leave the decoder's history at zero.
struct MusicShape {
  std::uint64_t samples = 0;
  std::uint64_t music_pairs = 0;
  bool silent_pair = false;
  std::uint64_t pairs() const { return music_pairs + (silent_pair ? 1 : 0); }
};

// The track rewritten: its new bytes, as many as its room (after the music and its
// end, the rest of the room is zero), its catalogue size, and what -d
// decodes of it.
struct Rewrite {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::uint32_t size = 0;
  DecoderHistory end;   // the history after its last pair
  double signal = 0.0;  // the music's energy, and that of what decoding changes in it,
  double noise = 0.0;   // over the given samples
  std::string problem;  // why the track could not be rewritten, when it could not
};

// Encodes the music into the track's place from the decoder history that -d will
// have there. Each frame keeps the flag byte the old one had at its place (but
// never 7, which -d skips); the last pair of each block is never an equal pair,
// which could read as the track's end; the old end-of-track frames follow the
// music, or zero frames where those would not end it exactly there. Calls
// `progress` after each block. Checks that -d of the result decodes exactly the
// music's pairs.
Rewrite rewrite_track(const TrackSpace& space, const TrackEnd& old_end, const DecoderHistory& start,
                      const MusicShape& music, const ReadSamples& read, const std::function<void()>& progress);

// The new size of a track holding this many pairs: whole blocks, or its whole room
// where they reach into the room's partial last block.
std::uint32_t rewritten_size(std::uint32_t room, std::uint64_t pairs);

}  // namespace tavrik
