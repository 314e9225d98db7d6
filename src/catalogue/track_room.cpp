/*
 * Works out how far a track may grow when music is written back into the archive, and which other
 * track overlaps it. track_room gives no extra room to a track that runs past the archive's end or
 * overlaps another. Otherwise it reaches to the nearest later track start, the archive's end or
 * the 32-bit size limit, whichever comes first, and only if every byte in that gap reads as zero.
 */
#include "catalogue/track_room.h"

#include <algorithm>
#include <array>
#include <limits>

namespace tavrik {
namespace {

constexpr std::size_t kZeroCheckPiece = 16'384;

bool all_zero(const ByteSource& archive, std::uint64_t from, std::uint64_t to) {
  std::array<std::uint8_t, kZeroCheckPiece> piece;
  while (from < to) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), to - from));
    const std::span<std::uint8_t> part = std::span<std::uint8_t>(piece).first(count);
    // A short read counts the same as a nonzero byte, so no room is granted over bytes that could
    // not be read.
    if (archive.read_at(from, part) != count ||
        !std::all_of(part.begin(), part.end(), [](std::uint8_t byte) { return byte == 0; })) {
      return false;
    }
    from += count;
  }
  return true;
}

}  // namespace

std::size_t track_sharing_bytes(std::span<const Track> tracks, std::size_t index) {
  const std::uint64_t start = tracks[index].data_offset;
  const std::uint64_t end = start + tracks[index].size;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const std::uint64_t other_start = tracks[i].data_offset;
    const std::uint64_t other_end = other_start + tracks[i].size;
    // The ranges are half-open, so [100,200) and [200,300) only touch and are not shared.
    if (i != index && other_start < end && start < other_end) return i;
  }
  return tracks.size();
}

std::uint32_t track_room(const ByteSource& archive, std::span<const Track> tracks, std::size_t index) {
  const Track& track = tracks[index];
  const std::int64_t archive_size = archive.size();
  const std::uint64_t end = std::uint64_t{track.data_offset} + track.size;
  if (archive_size < 0 || end > static_cast<std::uint64_t>(archive_size) ||
      track_sharing_bytes(tracks, index) != tracks.size()) {
    return track.size;
  }
  // A size is 32 bits in the catalogue.
  std::uint64_t slot_end =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(archive_size),
                              std::uint64_t{track.data_offset} + std::numeric_limits<std::uint32_t>::max());
  for (const Track& other : tracks) {
    // Example: a track at 1000 of size 500, the next track at 2048 and an archive of 4096 bytes
    // give slot_end 2048. If bytes 1500 to 2047 are all zero, the room is 1048.
    if (other.data_offset >= end) slot_end = std::min<std::uint64_t>(slot_end, other.data_offset);
  }
  // slot_end equals end when another track starts exactly where this one ends.
  if (slot_end <= end || !all_zero(archive, end, slot_end)) return track.size;
  return static_cast<std::uint32_t>(slot_end - track.data_offset);
}

}  // namespace tavrik
