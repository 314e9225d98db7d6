#include "disc/disc_sectors.h"

#include <array>
#include <cstring>
#include <string_view>

#include "platform/file_io.h"

namespace tavrik {
namespace {

constexpr std::string_view kIsoIdentifier = "CD001";
constexpr std::string_view kUdfIdentifiers[] = {"BEA01", "NSR02", "NSR03", "TEA01"};
constexpr std::size_t kIdentifierOffset = 1;  // after the descriptor's type byte

// A raw sector begins with twelve sync bytes, then its address and mode.
constexpr std::array<std::uint8_t, 12> kSync = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t kModeOffset = 15;
constexpr std::size_t kMode1DataOffset = 16;
constexpr std::size_t kMode2DataOffset = 24;  // after the subheader of Form 1

struct Magic {
  std::string_view bytes;
};
constexpr Magic kCompressedMagics[] = {{"\x1F\x8B"},
                                       {"CISO"},
                                       {"ZISO"},
                                       {"MComprHD"},
                                       {"\xFD"
                                        "7zXZ"}};

bool holds(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
  return at + text.size() <= bytes.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// The volume descriptors' identifiers, through the sectors: ISO 9660 wins where a
// disc has both; an image with only UDF's is another volume.
ImageKind kind_of_volume(const DiscSectors& sectors) {
  std::array<std::uint8_t, kSectorSize> sector;
  bool other = false;
  for (std::uint64_t i = 0; i < kDescriptorsLooked; ++i) {
    if (!sectors.read(kFirstDescriptorSector + i, sector)) break;
    if (holds(sector, kIdentifierOffset, kIsoIdentifier)) return ImageKind::Iso;
    for (const std::string_view udf : kUdfIdentifiers) other = other || holds(sector, kIdentifierOffset, udf);
  }
  return other ? ImageKind::OtherVolume : ImageKind::NotAnImage;
}

}  // namespace

std::uint64_t DiscSectors::position(std::uint64_t sector) const {
  switch (format) {
    case SectorFormat::Plain: return sector * kSectorSize;
    case SectorFormat::RawMode1: return sector * kRawSectorSize + kMode1DataOffset;
    case SectorFormat::RawMode2Form1: return sector * kRawSectorSize + kMode2DataOffset;
  }
  return 0;
}

bool DiscSectors::read(std::uint64_t sector, std::span<std::uint8_t, kSectorSize> into) const {
  if (sector >= count || !platform::seek_to(image, position(sector))) return false;
  return std::fread(into.data(), 1, into.size(), image) == into.size();
}

ImageKind identify_image(std::FILE* file, DiscSectors& sectors) {
  std::array<std::uint8_t, kRawSectorSize> first{};
  if (!platform::seek_to(file, 0)) return ImageKind::NotAnImage;
  const std::size_t got = std::fread(first.data(), 1, first.size(), file);
  const std::span<const std::uint8_t> head(first.data(), got);
  for (const Magic& magic : kCompressedMagics) {
    if (holds(head, 0, magic.bytes)) return ImageKind::Compressed;
  }
  const std::int64_t size = platform::file_size(file);
  if (size <= 0) return ImageKind::NotAnImage;
  const auto bytes = static_cast<std::uint64_t>(size);

  DiscSectors raw{file, SectorFormat::RawMode1, bytes / kRawSectorSize};
  if (got == kRawSectorSize && std::memcmp(first.data(), kSync.data(), kSync.size()) == 0) {
    if (first[kModeOffset] == 2) raw.format = SectorFormat::RawMode2Form1;
    const ImageKind kind = kind_of_volume(raw);
    if (kind != ImageKind::NotAnImage) {
      sectors = raw;
      return kind;
    }
  }
  const DiscSectors plain{file, SectorFormat::Plain, bytes / kSectorSize};
  const ImageKind kind = kind_of_volume(plain);
  if (kind != ImageKind::NotAnImage) sectors = plain;
  return kind;
}

}  // namespace tavrik
