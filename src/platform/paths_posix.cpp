#include "platform/paths.h"

namespace tavrik::platform {

char folder_separator() { return '/'; }

std::string native_path(std::string_view path) {
  std::string converted(path);
  for (char& c : converted) {
    if (c == '\\') c = '/';
  }
  return converted;
}

std::string comparable_path(std::string_view path) { return native_path(path); }

bool path_text_from_name(std::string_view name, std::string& text) {
  text.assign(name);
  return true;
}

std::string console_text(std::string_view path) { return std::string(path); }

std::size_t system_name_length(std::string_view name) { return name.size(); }

}  // namespace tavrik::platform
