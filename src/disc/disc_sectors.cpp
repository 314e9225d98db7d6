#include "disc/disc_sectors.h"

#include <array>
#include <cstring>
#include <string_view>

#include "disc/cso_image.h"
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
constexpr std::size_t kSubmodeOffset = 18;    // the subheader's submode byte
constexpr std::uint8_t kForm2Bit = 0x20;

// Compressed files, told by their first bytes: images packed for emulators, and the
// general compressors and archivers an image is passed around in. Any of these read
// as an archive would give noise.
struct Magic {
  std::string_view bytes;
  std::string_view kind;
};
constexpr Magic kCompressedMagics[] = {
    {"\x1F\x8B", "gzip"},
    {"CISO", "CSO"},
    {"ZISO", "ZSO"},
    {"MComprHD", "CHD"},
    {std::string_view("\xFD"
                      "7zXZ\0",
                      6),
     "xz"},
    {"\x28\xB5\x2F\xFD", "zstd"},
    {"BZh", "bzip2"},
    {"PK\x03\x04", "zip"},
    {"PK\x05\x06", "zip"},
    {"7z\xBC\xAF\x27\x1C", "7z"},
    {"Rar!\x1A\x07", "rar"},
};

bool holds(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
  return at + text.size() <= bytes.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// The volume descriptors' identifiers, through the sectors: ISO 9660 wins where a
// disc has both; an image with only UDF's is another volume.
ImageKind kind_of_volume(const DiscSectors& sectors) {
  std::array<std::uint8_t, kSectorSize> sector;
  bool other = false;
  for (std::uint64_t i = 0; i < kDescriptorsLooked; ++i) {
    if (sectors.read(kFirstDescriptorSector + i, sector) != SectorRead::Read) break;
    if (holds(sector, kIdentifierOffset, kIsoIdentifier)) return ImageKind::Iso;
    for (const std::string_view udf : kUdfIdentifiers) other = other || holds(sector, kIdentifierOffset, udf);
  }
  return other ? ImageKind::OtherVolume : ImageKind::NotAnImage;
}

}  // namespace

bool raw_sector_is(SectorFormat format, std::span<const std::uint8_t, kRawSectorSize> raw) {
  if (format == SectorFormat::Plain) return true;
  if (std::memcmp(raw.data(), kSync.data(), kSync.size()) != 0) return false;
  if (format == SectorFormat::RawMode1) return raw[kModeOffset] == 1;
  return raw[kModeOffset] == 2 && (raw[kSubmodeOffset] & kForm2Bit) == 0;
}

std::string other_kind_problem(SectorFormat format, std::uint64_t sector) {
  return "sector " + std::to_string(sector) + " is not " +
         (format == SectorFormat::RawMode1 ? "Mode 1" : "Mode 2 Form 1");
}

std::uint64_t DiscSectors::position(std::uint64_t sector) const {
  switch (format) {
    case SectorFormat::Plain: return sector * kSectorSize;
    case SectorFormat::RawMode1: return sector * kRawSectorSize + kMode1DataOffset;
    case SectorFormat::RawMode2Form1: return sector * kRawSectorSize + kMode2DataOffset;
  }
  return 0;
}

SectorRead DiscSectors::read(std::uint64_t sector, std::span<std::uint8_t, kSectorSize> into) const {
  if (sector >= count) return SectorRead::Missing;
  if (compressed)
    return compressed->read(sector * kSectorSize, into) == into.size() ? SectorRead::Read : SectorRead::Missing;
  if (format == SectorFormat::Plain) {
    if (!platform::seek_to(image, position(sector))) return SectorRead::Missing;
    return std::fread(into.data(), 1, into.size(), image) == into.size() ? SectorRead::Read : SectorRead::Missing;
  }
  std::array<std::uint8_t, kRawSectorSize> raw;
  if (!platform::seek_to(image, sector * kRawSectorSize) ||
      std::fread(raw.data(), 1, raw.size(), image) != raw.size()) {
    return SectorRead::Missing;
  }
  if (!raw_sector_is(format, raw)) return SectorRead::OtherKind;
  std::memcpy(into.data(), raw.data() + (position(sector) - sector * kRawSectorSize), into.size());
  return SectorRead::Read;
}

ImageKind identify_image(std::FILE* file, DiscSectors& sectors, ImageNotes* notes) {
  std::array<std::uint8_t, kRawSectorSize> first{};
  if (!platform::seek_to(file, 0)) return ImageKind::NotAnImage;
  const std::size_t got = std::fread(first.data(), 1, first.size(), file);
  const std::span<const std::uint8_t> head(first.data(), got);
  for (const Magic& magic : kCompressedMagics) {
    if (!holds(head, 0, magic.bytes)) continue;
    if (notes != nullptr) notes->compression = magic.kind;
#if defined(TAVRIK_COMPRESSED_IMAGES)
    if (magic.kind == "CSO" || magic.kind == "ZSO") {
      std::string problem;
      std::shared_ptr<CompressedImage> image = open_cso_image(file, problem);
      if (!image) {
        if (notes != nullptr) notes->problem = problem;
        return ImageKind::Broken;
      }
      const DiscSectors plain{file, SectorFormat::Plain, image->size() / kSectorSize, image};
      const ImageKind kind = kind_of_volume(plain);
      if (kind == ImageKind::Iso) sectors = plain;
      if (kind == ImageKind::NotAnImage && notes != nullptr) {
        notes->problem = image->problem().empty() ? "it holds no disc's volume" : image->problem();
        return ImageKind::Broken;
      }
      return kind;
    }
#endif
    return ImageKind::Compressed;
  }
  const std::int64_t size = platform::file_size(file);
  if (size <= 0) return ImageKind::NotAnImage;
  const auto bytes = static_cast<std::uint64_t>(size);

  DiscSectors raw{file, SectorFormat::RawMode1, bytes / kRawSectorSize, nullptr};
  if (got == kRawSectorSize && std::memcmp(first.data(), kSync.data(), kSync.size()) == 0) {
    if (first[kModeOffset] == 2) raw.format = SectorFormat::RawMode2Form1;
    const ImageKind kind = kind_of_volume(raw);
    if (kind != ImageKind::NotAnImage) {
      sectors = raw;
      return kind;
    }
  }
  const DiscSectors plain{file, SectorFormat::Plain, bytes / kSectorSize, nullptr};
  const ImageKind kind = kind_of_volume(plain);
  if (kind != ImageKind::NotAnImage) sectors = plain;
  return kind;
}

}  // namespace tavrik
