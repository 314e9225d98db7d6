#include "disc/byte_source.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/file_io.h"

namespace tavrik {
namespace {

// Raw sectors read at a time: about 300 KB, so that a block costs a read or two.
constexpr std::size_t kRawSectorsARead = 128;

}  // namespace

ByteSource::ByteSource(const DiscSectors& sectors, const DiscFile& file)
    : file_(sectors.image), in_image_(true), sectors_(sectors), first_sector_(file.sector), size_(file.size) {
  if (sectors.format != SectorFormat::Plain) {
    raw_ = std::make_shared<RawReads>();
    raw_->buffer.reset(new std::uint8_t[kRawSectorsARead * kRawSectorSize]);
  }
}

std::int64_t ByteSource::size() const {
  return in_image_ ? static_cast<std::int64_t>(size_) : platform::file_size(file_);
}

bool ByteSource::run_at(std::uint64_t offset, std::uint64_t& position, std::uint64_t& available) const {
  if (!in_image_) {
    position = offset;
    available = std::numeric_limits<std::uint64_t>::max();
    return true;
  }
  if (sectors_.format != SectorFormat::Plain || sectors_.compressed) return false;
  position = first_sector_ * kSectorSize + offset;
  available = offset < size_ ? size_ - offset : 0;
  return true;
}

std::size_t ByteSource::read_at(std::uint64_t offset, std::span<std::uint8_t> into) const {
  std::uint64_t position = offset;
  if (in_image_) {
    if (offset >= size_) return 0;
    into = into.first(static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), size_ - offset)));
    if (sectors_.compressed) return sectors_.compressed->read(first_sector_ * kSectorSize + offset, into);
    if (sectors_.format != SectorFormat::Plain) return read_sectors(offset, into);
    position += first_sector_ * kSectorSize;
  }
  if (!platform::seek_to(file_, position)) return 0;
  return std::fread(into.data(), 1, into.size(), file_);
}

// Whole raw sectors in runs, each one's user data copied out.
std::size_t ByteSource::read_sectors(std::uint64_t offset, std::span<std::uint8_t> into) const {
  if (!raw_) return 0;
  std::uint8_t* const buffer = raw_->buffer.get();
  std::size_t done = 0;
  while (done < into.size()) {
    const std::uint64_t at = offset + done;
    const std::uint64_t sector = first_sector_ + at / kSectorSize;
    const std::size_t within = static_cast<std::size_t>(at % kSectorSize);
    const std::size_t sectors_wanted = (within + into.size() - done + kSectorSize - 1) / kSectorSize;
    const std::size_t count = std::min(sectors_wanted, kRawSectorsARead);
    const std::uint64_t start = sectors_.position(sector) - sectors_.position(0);  // the sector's own first byte
    if (!platform::seek_to(file_, start)) return done;
    const std::size_t got = std::fread(buffer, 1, count * kRawSectorSize, file_);
    const std::size_t whole = got / kRawSectorSize;
    const std::size_t data_offset = static_cast<std::size_t>(sectors_.position(0));
    for (std::size_t s = 0; s < whole && done < into.size(); ++s) {
      const std::span<const std::uint8_t, kRawSectorSize> raw(buffer + s * kRawSectorSize, kRawSectorSize);
      // A sector of another kind holds its data elsewhere: the read ends before it.
      if (!raw_sector_is(sectors_.format, raw)) {
        if (!raw_->broken) raw_->broken_sector = sector + s;
        raw_->broken = true;
        return done;
      }
      const std::size_t from = s == 0 ? within : 0;
      const std::size_t take = std::min(kSectorSize - from, into.size() - done);
      std::memcpy(into.data() + done, raw.data() + data_offset + from, take);
      done += take;
    }
    if (whole < count) break;
  }
  return done;
}

std::string ByteSource::broken_sector() const {
  if (sectors_.compressed) return sectors_.compressed->problem();
  return raw_ && raw_->broken ? other_kind_problem(sectors_.format, raw_->broken_sector) : std::string();
}

bool ByteSource::same_bytes(const ByteSource& other) const {
  if (in_image_ != other.in_image_) return false;
  if (!in_image_) return platform::are_same_file(file_, other.file_);
  return platform::are_same_file(file_, other.file_) && first_sector_ == other.first_sector_ && size_ == other.size_;
}

}  // namespace tavrik
