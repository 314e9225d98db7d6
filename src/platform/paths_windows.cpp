#include <windows.h>

#include "platform/paths.h"
#include "platform/wide_text_windows.h"

namespace tavrik::platform {

char folder_separator() { return '\\'; }

std::string native_path(std::string_view path) { return std::string(path); }

// Windows takes either separator, and names that differ only in case name one file:
// compared as the file system compares them, on the UTF-16 form, upper-cased.
std::string comparable_path(std::string_view path) {
  std::wstring wide = utf16_from_utf8(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  if (!wide.empty()) CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  return utf8_from_utf16(wide);
}

bool path_text_from_name(std::string_view name, std::string& text) {
  text.clear();
  if (name.empty()) return true;
  const int size = static_cast<int>(name.size());
  const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), size, nullptr, 0);
  if (length == 0) return false;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), size, wide.data(), length);
  text = utf8_from_utf16(wide);
  return true;
}

std::string console_text(std::string_view path) {
  const std::wstring wide = utf16_from_utf8(path);
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, "?", nullptr);
  std::string shown(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), size, shown.data(), length, "?", nullptr);
  return shown;
}

std::size_t system_name_length(std::string_view name) { return utf16_from_utf8(name).size(); }

}  // namespace tavrik::platform
