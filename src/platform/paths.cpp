#include "platform/paths.h"

namespace tavrik::platform {

bool is_separator(char c, Separators which) {
  if (c == '\\') return true;
  return c == '/' && (which == Separators::Any || !kIsWindows);
}

std::size_t folder_part_length(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (is_separator(path[i - 1])) return i;
  }
  return 0;
}

bool has_name_too_long(std::string_view path) {
  constexpr std::size_t kLongestName = 255;
  std::size_t from = 0;
  for (std::size_t at = 0; at <= path.size(); ++at) {
    if (at < path.size() && !is_separator(path[at], Separators::Any)) continue;
    if (system_name_length(path.substr(from, at - from)) > kLongestName) return true;
    from = at + 1;
  }
  return false;
}

}  // namespace tavrik::platform
