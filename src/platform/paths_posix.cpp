#include "platform/paths.h"

namespace tavrik::platform {

bool is_separator(char c) { return c == '/' || c == '\\'; }

char folder_separator() { return '/'; }

std::size_t folder_part_length(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (is_separator(path[i - 1])) return i;
  }
  return 0;
}

// An option begins with '-', or with '/' and holds no further '/': otherwise an
// absolute path could never be given as the data file.
bool is_option(std::string_view argument) {
  if (argument.empty()) return false;
  if (argument[0] == '-') return true;
  return argument[0] == '/' && argument.find('/', 1) == std::string_view::npos;
}

bool is_version_request(std::string_view argument) { return argument == "--version"; }

bool is_help_request(std::string_view argument) { return argument == "--help"; }

// "a" is a folder like any other; "." keeps the header showing the current folder.
bool names_no_folder(std::string_view argument) { return argument.empty() || argument == "."; }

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

}  // namespace tavrik::platform
