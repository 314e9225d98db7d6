#include <limits>

#include "platform/file_io.h"
#include "platform/paths.h"

namespace tavrik::platform {

FileHandle open_for_reading(const std::string& path) { return FileHandle(std::fopen(native_path(path).c_str(), "rb")); }

FileHandle create_for_writing(const std::string& path) {
  return FileHandle(std::fopen(native_path(path).c_str(), "wb"));
}

void remove_file(const std::string& path) { std::remove(native_path(path).c_str()); }

bool seek_to(std::FILE* file, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<__int64>::max())) return false;
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

std::int64_t tell_position(std::FILE* file) { return static_cast<std::int64_t>(_ftelli64(file)); }

}  // namespace tavrik::platform
