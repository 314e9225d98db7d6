#include "platform/file_io.h"

namespace tavrik::platform {

// Flushed at once, so that a write's progress stands for bytes that reached the file.
bool write_bytes(std::FILE* file, std::span<const std::uint8_t> bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
}

bool write_at(std::FILE* file, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  return seek_to(file, offset) && write_bytes(file, bytes);
}

}  // namespace tavrik::platform
