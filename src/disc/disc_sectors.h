#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

namespace tavrik {

// A disc's sector holds 2,048 bytes of user data. An image keeps them as they are
// (an .iso), or inside raw 2,352-byte sectors with their sync, header and error
// codes around them (a .bin): Mode 1 from byte 16, Mode 2 Form 1 (as PS2 CD games
// are written) from byte 24.
constexpr std::size_t kSectorSize = 2'048;
constexpr std::size_t kRawSectorSize = 2'352;
enum class SectorFormat { Plain, RawMode1, RawMode2Form1 };

// The volume descriptors begin after the system area, at this sector; so many are
// looked at for the one wanted.
constexpr std::uint64_t kFirstDescriptorSector = 16;
constexpr std::uint64_t kDescriptorsLooked = 16;

// The sectors of a disc image, by number.
struct DiscSectors {
  std::FILE* image = nullptr;
  SectorFormat format = SectorFormat::Plain;
  std::uint64_t count = 0;  // whole sectors the image holds

  // Where the user data of a sector begins in the image.
  std::uint64_t position(std::uint64_t sector) const;

  // Reads one sector's user data; false when the image does not hold it whole.
  bool read(std::uint64_t sector, std::span<std::uint8_t, kSectorSize> into) const;
};

// What a file's content says it is. A file that is none of these is taken as the
// archive itself.
enum class ImageKind {
  NotAnImage,
  Iso,         // an ISO 9660 volume, in plain or raw sectors
  Compressed,  // a gzip, CSO or CHD file: a compressed image, unreadable as it is
  OtherVolume  // a disc image without an ISO 9660 volume (UDF only)
};

// Tells an image by its content, never by its name; for an ISO 9660 image, fills
// `sectors` (the file stays the caller's).
ImageKind identify_image(std::FILE* file, DiscSectors& sectors);

}  // namespace tavrik
