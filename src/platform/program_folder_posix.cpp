#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/program_folder.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace tavrik::platform {

bool executable_path(std::string& path) {
#if defined(__APPLE__)
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return false;
  path.assign(buffer.data());
  return !path.empty();
#else
  // The link's target can be of any length: grow the buffer until it fits.
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0) return false;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      path.assign(buffer.data(), static_cast<std::size_t>(length));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
#endif
}

bool set_current_folder(const std::string& folder) { return chdir(folder.c_str()) == 0; }

bool current_folder(std::string& folder) {
  std::vector<char> buffer(256);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return false;
    buffer.resize(buffer.size() * 2);
  }
  folder.assign(buffer.data());
  return true;
}

}  // namespace tavrik::platform
