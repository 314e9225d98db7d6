#include "platform/paths.h"

namespace tavrik::platform {

// Only the backslash separates folders; a slash or a drive colon does not.
bool is_separator(char c) { return c == '\\'; }

char folder_separator() { return '\\'; }

std::size_t folder_part_length(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (is_separator(path[i - 1])) return i;
  }
  return 0;
}

bool is_option(std::string_view argument) { return !argument.empty() && (argument[0] == '/' || argument[0] == '-'); }

bool is_version_request(std::string_view) { return false; }

std::string native_path(std::string_view path) { return std::string(path); }

// Windows takes either separator, and names that differ only in case name one file.
std::string comparable_path(std::string_view path) {
  std::string converted(path);
  for (char& c : converted) {
    if (c == '/') c = '\\';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return converted;
}

}  // namespace tavrik::platform
