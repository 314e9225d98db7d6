#pragma once

// Windows only: the tool's text is UTF-8; the system's wide calls take UTF-16.

#include <string>
#include <string_view>

namespace tavrik::platform {

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring utf16_from_utf8(std::string_view text);
std::string utf8_from_utf16(std::wstring_view text);

// A path as the wide calls are to take it: a path that passes what the system's
// plain form can hold goes as an absolute "\\?\" path (or "\\?\UNC\" for a share),
// built from the full path with '.' and '..' resolved and every '/' turned into '\'.
std::wstring system_path(std::string_view path);

}  // namespace tavrik::platform
