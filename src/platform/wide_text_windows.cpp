#include "platform/wide_text_windows.h"

#include <windows.h>

#include <vector>

namespace tavrik::platform {
namespace {

// Past this many characters a path no longer fits the plain form of every call:
// CreateDirectory takes 12 fewer than MAX_PATH, to leave room for an 8.3 name.
constexpr std::size_t kLongestPlainPath = MAX_PATH - 12 - 1;

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongSharePrefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view kSharePrefix = L"\\\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";

}  // namespace

std::wstring utf16_from_utf8(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string utf8_from_utf16(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

std::wstring system_path(std::string_view path) {
  std::wstring wide = utf16_from_utf8(path);
  // Already in a form the system takes as it stands: "\\?\" and device paths.
  if (wide.starts_with(kLongPrefix) || wide.starts_with(kDevicePrefix)) return wide;
  // The length that counts is the full path's: a short relative path under a deep
  // current folder passes the plain form's limit too.
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::vector<wchar_t> full(needed);
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed || length <= kLongestPlainPath) return wide;
  std::wstring absolute(full.data(), length);
  for (wchar_t& c : absolute) {
    if (c == L'/') c = L'\\';
  }
  if (absolute.starts_with(kDevicePrefix)) return absolute;
  if (absolute.starts_with(kSharePrefix)) return std::wstring(kLongSharePrefix) + absolute.substr(kSharePrefix.size());
  return std::wstring(kLongPrefix) + absolute;
}

}  // namespace tavrik::platform
