#include <direct.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/paths.h"
#include "platform/program_folder.h"

namespace tavrik::platform {

namespace {

bool executable_path(std::string& path) {
  // A path longer than the buffer comes back cut to its size: grow until it fits.
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return false;
    if (length < buffer.size()) {
      path.assign(buffer.data(), length);
      return true;
    }
    if (buffer.size() >= 32768) return false;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

void settle_start_folder() {
  std::string path;
  if (!executable_path(path)) return;
  const std::size_t folder_length = folder_part_length(path);
  if (folder_length == 0) return;
  SetCurrentDirectoryA(path.substr(0, folder_length).c_str());
}

bool current_folder(std::string& folder) {
  char* text = _getcwd(nullptr, 0);
  if (text == nullptr) return false;
  folder.assign(text);
  std::free(text);
  return true;
}

}  // namespace tavrik::platform
