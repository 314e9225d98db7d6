#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "catalogue/track.h"
#include "disc/byte_source.h"

namespace tavrik {

// The bytes a track may fill when its music is put back: up to where the next
// track in offset order begins, or to the archive's end, so long as every byte
// after its present end is zero (padding, or room an earlier replace freed and
// zeroed); otherwise, or for a track whose bytes another track shares, its size.
std::uint32_t track_room(const ByteSource& archive, std::span<const Track> tracks, std::size_t index);

// Another track whose bytes lie in this one's place, if any (its index), else
// tracks.size().
std::size_t track_sharing_bytes(std::span<const Track> tracks, std::size_t index);

}  // namespace tavrik
