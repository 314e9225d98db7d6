// The disc image reader on any bytes: telling the image, reading its ISO 9660 tree,
// and reading each file it lists, in plain and raw sectors. Nothing may crash, hang
// or read past what a file holds.
// Input: one byte choosing the sectors (its value modulo 3: plain, raw Mode 1, raw
// Mode 2 Form 1) and, in a raw image, a sector of the other mode (the value divided
// by 3, counted from the first descriptor; 0 for none), then the image from its
// volume descriptors on (the system area before them is zeros).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "disc/byte_source.h"
#include "disc/disc_sectors.h"
#include "disc/iso9660.h"
#include "memory_file.h"

namespace {

constexpr std::size_t kSystemArea = 16 * tavrik::kSectorSize;
constexpr std::size_t kMostRead = 65'536;

std::vector<std::uint8_t> image_of(const std::uint8_t* data, std::size_t size, int format, std::size_t other) {
  std::vector<std::uint8_t> plain(kSystemArea, 0);
  plain.insert(plain.end(), data, data + size);
  if (format == 0) return plain;
  std::vector<std::uint8_t> raw;
  for (std::size_t at = 0; at < plain.size(); at += tavrik::kSectorSize) {
    std::vector<std::uint8_t> sector(tavrik::kRawSectorSize, 0);
    for (std::size_t i = 1; i < 11; ++i) sector[i] = 0xFF;
    const bool changed = other != 0 && at / tavrik::kSectorSize == tavrik::kFirstDescriptorSector + other;
    sector[15] = static_cast<std::uint8_t>(changed ? 3 - format : format);
    const std::size_t offset = format == 1 ? 16 : 24;
    const std::size_t count = std::min(tavrik::kSectorSize, plain.size() - at);
    std::copy(plain.begin() + static_cast<std::ptrdiff_t>(at), plain.begin() + static_cast<std::ptrdiff_t>(at + count),
              sector.begin() + static_cast<std::ptrdiff_t>(offset));
    // Whole sectors, their error codes left zero; the last may be cut short, as a
    // truncated image's is.
    const std::size_t kept = count < tavrik::kSectorSize ? offset + count : sector.size();
    raw.insert(raw.end(), sector.begin(), sector.begin() + static_cast<std::ptrdiff_t>(kept));
  }
  return raw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::vector<std::uint8_t> image = image_of(data + 1, size - 1, data[0] % 3, data[0] / 3);
  std::FILE* file = memory_file(image.data(), image.size());
  if (file == nullptr) return 0;
  tavrik::DiscSectors sectors;
  if (tavrik::identify_image(file, sectors) == tavrik::ImageKind::Iso) {
    const tavrik::DiscTree tree = tavrik::read_disc_tree(sectors);
    static std::vector<std::uint8_t> buffer(kMostRead + 1);
    for (const tavrik::DiscFile& file_in_image : tree.files) {
      const tavrik::ByteSource bytes(sectors, file_in_image);
      const std::size_t got = bytes.read_at(0, {buffer.data(), buffer.size()});
      // A file reads as what it holds, never more.
      if (got > file_in_image.size) std::abort();
      if (bytes.read_at(file_in_image.size, {buffer.data(), 1}) != 0) std::abort();
      (void)tavrik::names_file(tavrik::disc_file_name(file_in_image.path), "TUNE_BK.DS");
    }
  }
  std::fclose(file);
  return 0;
}
