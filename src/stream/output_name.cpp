#include "stream/output_name.h"

namespace tavrik {
namespace {

// Both separators count here, whatever the system: Windows accepts either.
bool separates(char c) { return c == '/' || c == '\\'; }

// A control byte in a file name would reach the terminal of whoever lists the folder.
bool is_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace

bool is_safe_track_name(std::string_view name) {
  if (name.empty() || separates(name.front())) return false;
  if (name.find(':') != std::string_view::npos) return false;
  for (const char c : name) {
    if (is_control(c)) return false;
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !separates(name[end])) ++end;
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace tavrik
