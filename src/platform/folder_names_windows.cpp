#include <windows.h>

#include "platform/folder_names.h"
#include "platform/wide_text_windows.h"

namespace tavrik::platform {

std::vector<std::string> names_in_folder(const std::string& folder) {
  std::vector<std::string> names;
  std::string pattern = folder.empty() ? std::string(".") : folder;
  if (pattern.back() != '\\' && pattern.back() != '/') pattern.push_back('\\');
  pattern.push_back('*');
  WIN32_FIND_DATAW entry;
  const HANDLE listing = FindFirstFileW(system_path(pattern).c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(utf8_from_utf16(name));
  } while (FindNextFileW(listing, &entry));
  FindClose(listing);
  return names;
}

bool is_folder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(system_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace tavrik::platform
