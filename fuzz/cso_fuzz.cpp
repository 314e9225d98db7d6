// The CSO and ZSO reader on any bytes: the header and index checked, then the
// whole image read in reads of changing lengths. Nothing may crash, hang, read
// past the image or report more bytes than it has.
// Input: the compressed file itself.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "disc/cso_image.h"
#include "memory_file.h"

namespace {

constexpr std::uint64_t kMostRead = 1u << 20;  // of the image, to keep each run short

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = memory_file(data, size);
  if (file == nullptr) return 0;
  std::string problem;
  const std::unique_ptr<tavrik::CompressedImage> image = tavrik::open_cso_image(file, problem);
  if (image) {
    static std::vector<std::uint8_t> buffer(70'000);
    std::uint64_t offset = 0;
    std::size_t length = 1;
    while (offset < image->size() && offset < kMostRead) {
      const std::size_t got = image->read(offset, {buffer.data(), length});
      if (got > length || offset + got > image->size()) std::abort();
      if (got < length && offset + got < image->size() && image->problem().empty()) std::abort();
      if (got == 0) break;
      offset += got;
      length = length * 3 % buffer.size() + 1;
    }
    if (image->read(image->size(), {buffer.data(), 1}) != 0) std::abort();
  } else if (problem.empty()) {
    std::abort();
  }
  std::fclose(file);
  return 0;
}
