#include <sys/stat.h>
#include <sys/types.h>

#include <limits>

#include "platform/file_io.h"
#include "platform/paths.h"

namespace tavrik::platform {

// A folder opens as a stream here, but reads nothing: it is refused at once, as
// Windows refuses it.
FileHandle open_for_reading(const std::string& path) {
  FileHandle file(std::fopen(native_path(path).c_str(), "rb"));
  struct stat status;
  if (file && (fstat(fileno(file.get()), &status) != 0 || S_ISDIR(status.st_mode))) file.reset();
  return file;
}

FileHandle create_for_writing(const std::string& path) {
  return FileHandle(std::fopen(native_path(path).c_str(), "wb"));
}

void remove_file(const std::string& path) { std::remove(native_path(path).c_str()); }

bool seek_to(std::FILE* file, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::int64_t tell_position(std::FILE* file) { return static_cast<std::int64_t>(ftello(file)); }

}  // namespace tavrik::platform
