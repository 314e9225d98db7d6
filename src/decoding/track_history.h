#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "catalogue/data_file.h"
#include "catalogue/track.h"
#include "stream/adpcm_decoder.h"
#include "stream/stream_layout.h"

namespace tavrik {

// How many frame pairs -d decodes of the track: bytes alone decide it (the gate and
// the terminators), so this reads the track without decoding it.
std::uint64_t decoded_pairs(const DataFile& data, const Track& track, std::span<std::uint8_t, kStreamBlockSize> block);

// The decoder history -d has at the start of tracks[index] when it decodes every
// track from the first. A frame of filter 0 (or of a filter number the table does
// not have) decodes from its own nibbles whatever the history before it, so from
// each channel's last such frame before the track the history is known exactly;
// only the pairs from the earlier of the two are decoded (without writing), or
// every pair from the game's start where a channel has none. Tracks marked in
// `skipped` (as many as `tracks`, or none) are the ones -d refuses without decoding:
// they leave the history as it was.
DecoderHistory history_before(const DataFile& data, std::span<const Track> tracks, const std::vector<bool>& skipped,
                              std::size_t index, std::span<std::uint8_t, kStreamBlockSize> block);

}  // namespace tavrik
