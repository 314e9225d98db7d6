#include "decoding/track_blocks.h"

#include <algorithm>
#include <cstring>

#include "platform/file_io.h"

namespace tavrik {

std::size_t read_zero_filled(const ByteSource& bytes, std::uint64_t offset, std::span<std::uint8_t> dest) {
  const std::size_t got = bytes.read_at(offset, dest);
  if (got < dest.size()) std::memset(dest.data() + got, 0, dest.size() - got);
  return got;
}

TrackBlocks::TrackBlocks(const DataFile& data, const Track& track)
    : bytes_(data.bytes), offset_(track.data_offset), size_(track.size) {}

bool TrackBlocks::next(std::span<std::uint8_t, kStreamBlockSize> block) {
  if (done_) return false;
  const std::size_t got = read_zero_filled(bytes_, offset_ + read_, block);
  const std::uint64_t inside_track = std::min<std::uint64_t>(kStreamBlockSize, size_ - read_);
  read_ += kStreamBlockSize;
  read_failed_ = got < inside_track;
  done_ = read_failed_ || read_ >= size_;
  return true;
}

}  // namespace tavrik
