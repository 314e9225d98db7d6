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

}  // namespace tavrik::platform
