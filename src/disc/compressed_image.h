#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tavrik {

// A disc image kept compressed: the bytes of the image it stands for, read by
// offset, each part decompressed when it is first asked for. A part that cannot be
// had (cut short, damaged, a checksum that does not match) ends the read there and
// leaves `problem()` saying what is wrong, as an error line says it.
class CompressedImage {
 public:
  virtual ~CompressedImage() = default;

  // The size in bytes of the image it stands for.
  virtual std::uint64_t size() const = 0;

  // Reads up to into.size() bytes from `offset` and returns how many were read:
  // fewer only past the image's end or where a part is broken.
  virtual std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) = 0;

  // What the first broken part was ("block 12 does not decompress"); empty when
  // none has been met.
  const std::string& problem() const { return problem_; }

  // How music gets back into such an image, for a replace's refusal.
  virtual const char* way_back() const = 0;

 protected:
  void set_problem(std::string problem) {
    if (problem_.empty()) problem_ = std::move(problem);
  }

 private:
  std::string problem_;
};

}  // namespace tavrik
