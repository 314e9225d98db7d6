#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "disc/compressed_image.h"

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

// How reading one sector went: its user data read, the image does not hold it whole,
// or a raw sector that is not of the image's kind (its sync, mode or form differ:
// its user data lies elsewhere, and taking it at the image's offsets gives noise).
enum class SectorRead { Read, Missing, OtherKind };

// The sectors of a disc image, by number.
struct DiscSectors {
  std::FILE* image = nullptr;
  SectorFormat format = SectorFormat::Plain;
  std::uint64_t count = 0;  // whole sectors the image holds
  // For a compressed image, what its plain sectors are read through (the file is
  // then the compressed one).
  std::shared_ptr<CompressedImage> compressed;

  // Where the user data of a sector begins in the image.
  std::uint64_t position(std::uint64_t sector) const;

  // Reads one sector's user data, checking a raw sector's header first.
  SectorRead read(std::uint64_t sector, std::span<std::uint8_t, kSectorSize> into) const;
};

// True when a whole raw sector is of the kind `format` reads: the sync bytes, the
// mode, and for Mode 2 a subheader of Form 1. A plain image has no headers to check.
bool raw_sector_is(SectorFormat format, std::span<const std::uint8_t, kRawSectorSize> raw);

// What a sector of another kind is, as an error line says it: "sector 40 is not
// Mode 2 Form 1".
std::string other_kind_problem(SectorFormat format, std::uint64_t sector);

// What a file's content says it is. A file that is none of these is taken as the
// archive itself.
enum class ImageKind {
  NotAnImage,
  Iso,          // an ISO 9660 volume, in plain or raw sectors
  Compressed,   // a compressed file (an image or an archive of one), unreadable as it is
  OtherVolume,  // a disc image without an ISO 9660 volume (UDF only)
  Broken        // a compressed image whose header or index does not hold
};

// What telling an image found besides its kind: for a compressed file, the name
// of its kind ("gzip", "CSO", "zip", ...); for a broken one, what is wrong.
struct ImageNotes {
  std::string_view compression;
  std::string problem;
};

// Tells an image by its content, never by its name; for an ISO 9660 image, fills
// `sectors` (the file stays the caller's). A CSO or ZSO image is read through its
// compression, as the plain image it stands for.
ImageKind identify_image(std::FILE* file, DiscSectors& sectors, ImageNotes* notes = nullptr);

}  // namespace tavrik
