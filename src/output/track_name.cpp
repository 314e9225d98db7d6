#include "output/track_name.h"

#include "platform/paths.h"
#include "util/control_bytes.h"

namespace tavrik {

// Both separators count here, whatever the system: Windows accepts either.
bool is_safe_track_name(std::string_view name) {
  if (name.empty() || platform::is_separator(name.front(), platform::Separators::Any)) return false;
  if (name.find(':') != std::string_view::npos) return false;
  for (const char c : name) {
    // A control byte in a file name would reach the terminal of whoever lists the folder.
    if (is_control_byte(c)) return false;
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !platform::is_separator(name[end], platform::Separators::Any)) ++end;
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

OutputName output_name(std::string_view stored) {
  OutputName name;
  name.convertible = platform::path_text_from_name(stored, name.text);
  if (!name.convertible) name.text.assign(stored);
  return name;
}

}  // namespace tavrik
