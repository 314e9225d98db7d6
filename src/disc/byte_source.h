#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "disc/disc_sectors.h"
#include "disc/iso9660.h"

namespace tavrik {

// Where a file's bytes lie: the whole of an open file, or one file of a disc image
// (its extent, in plain or raw sectors). Reads never go past the file's end, so a
// file inside an image reads as the file would once extracted.
class ByteSource {
 public:
  ByteSource() = default;
  explicit ByteSource(std::FILE* file) : file_(file) {}
  ByteSource(const DiscSectors& sectors, const DiscFile& file);

  // The open file that holds the bytes: the file itself, or the image.
  std::FILE* file() const { return file_; }
  bool in_image() const { return in_image_; }

  // Reads up to into.size() bytes from `offset` and returns how many were read:
  // fewer where the file ends or a read fails.
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> into) const;

  // The file's size in bytes, or -1 when it cannot be told.
  std::int64_t size() const;

  // Whether the bytes from `offset` lie in one run of file(), for the kernel's copy:
  // where that run begins and how many bytes it holds (a whole file: up to its end,
  // however long). False for a raw image, whose sectors interleave other bytes.
  bool run_at(std::uint64_t offset, std::uint64_t& position, std::uint64_t& available) const;

  // True when the two are the same bytes of the same file.
  bool same_bytes(const ByteSource& other) const;

  // What broke a read inside an image, said as an error line says it: in a raw
  // image, the first sector met that is not of the image's kind ("sector 40 is not
  // Mode 2 Form 1"); in a compressed one, the first part that could not be had
  // ("block 12 does not decompress"); empty when none was met.
  std::string broken_sector() const;

 private:
  std::size_t read_sectors(std::uint64_t offset, std::span<std::uint8_t> into) const;

  std::FILE* file_ = nullptr;
  bool in_image_ = false;
  DiscSectors sectors_;
  std::uint64_t first_sector_ = 0;
  std::uint64_t size_ = 0;
  // Raw sectors are read many at a time into a buffer, and their user data copied
  // out; each sector's header is checked first. Copies of a source share it.
  struct RawReads {
    std::unique_ptr<std::uint8_t[]> buffer;
    bool broken = false;
    std::uint64_t broken_sector = 0;
  };
  std::shared_ptr<RawReads> raw_;
};

}  // namespace tavrik
