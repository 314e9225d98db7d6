#include "writers/track_blocks.h"

#include <algorithm>
#include <cstring>

#include "platform/file_io.h"

namespace tavrik {

std::size_t read_zero_filled(std::FILE* stream, std::span<std::uint8_t> dest) {
  const std::size_t got = std::fread(dest.data(), 1, dest.size(), stream);
  if (got < dest.size()) std::memset(dest.data() + got, 0, dest.size() - got);
  return got;
}

TrackBlocks::TrackBlocks(const DataFile& data, const Track& track) : stream_(data.stream), size_(track.size) {
  read_failed_ = done_ = !platform::seek_to(stream_, track.data_offset);
}

bool TrackBlocks::next(std::span<std::uint8_t, kStreamBlockSize> block) {
  if (done_) return false;
  const std::size_t got = read_zero_filled(stream_, block);
  const std::uint64_t inside_track = std::min<std::uint64_t>(kStreamBlockSize, size_ - read_);
  read_ += kStreamBlockSize;
  read_failed_ = got < inside_track;
  done_ = read_failed_ || read_ >= size_;
  return true;
}

}  // namespace tavrik
