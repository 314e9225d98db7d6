#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include "catalogue/data_file.h"
#include "catalogue/track.h"
#include "stream/stream_layout.h"

namespace tavrik {

// Reads up to dest.size() bytes from `offset`; the part the read did not reach is
// zeroed, so no byte of an earlier block can reach an output. Returns the bytes
// really read.
std::size_t read_zero_filled(const ByteSource& bytes, std::uint64_t offset, std::span<std::uint8_t> dest);

// Reads a track block by block, as the interleaved and WAV writers take it:
// ceil(size / 409,600) blocks from its data offset, the last one read whole even
// where the track ends inside it. Only the gate limits what of the data after the
// track is used, so only bytes of the track itself that cannot be read are a read
// failure; the block in which that happens is still handed over, zero-filled, and
// is the last.
class TrackBlocks {
 public:
  TrackBlocks(const DataFile& data, const Track& track);

  // Reads the next block into `block`; false when the track has no more.
  bool next(std::span<std::uint8_t, kStreamBlockSize> block);

  bool read_failed() const { return read_failed_; }

 private:
  const ByteSource& bytes_;
  std::uint64_t offset_;
  std::uint32_t size_;
  std::uint64_t read_ = 0;
  bool read_failed_ = false;
  bool done_ = false;
};

}  // namespace tavrik
