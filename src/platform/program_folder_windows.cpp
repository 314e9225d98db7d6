#include <windows.h>

#include <vector>

#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/wide_text_windows.h"

namespace tavrik::platform {

namespace {

// The longest path the wide calls take, in characters.
constexpr std::size_t kLongestWidePath = 32'768;

bool executable_path(std::wstring& path) {
  // A path longer than the buffer comes back cut to its size: grow until it fits.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return false;
    if (length < buffer.size()) {
      path.assign(buffer.data(), length);
      return true;
    }
    if (buffer.size() >= kLongestWidePath) return false;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

void settle_start_folder() {
  std::wstring path;
  if (!executable_path(path)) return;
  const std::size_t separator = path.find_last_of(L'\\');
  if (separator == std::wstring::npos) return;
  SetCurrentDirectoryW(path.substr(0, separator + 1).c_str());
}

bool current_folder(std::string& folder) {
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return false;
  std::vector<wchar_t> buffer(needed);
  const DWORD length = GetCurrentDirectoryW(needed, buffer.data());
  if (length == 0 || length >= needed) return false;
  folder = utf8_from_utf16(std::wstring_view(buffer.data(), length));
  return true;
}

}  // namespace tavrik::platform
