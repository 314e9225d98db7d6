#include "app/track_selection.h"

#include <charconv>

namespace tavrik {
namespace {

// A whole decimal number, nothing else.
bool whole_number(std::string_view text, long long& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool selection_chooses(std::string_view selection, int index, std::string_view name) {
  long long first = 0;
  long long last = 0;
  if (whole_number(selection, first)) return first == index;
  const std::size_t dash = selection.find('-');
  if (dash != std::string_view::npos && whole_number(selection.substr(0, dash), first) &&
      whole_number(selection.substr(dash + 1), last)) {
    return first <= index && index <= last;
  }
  return glob_matches(selection, name);
}

}  // namespace

// Iterative, with one place to go back to: no recursion on hostile patterns.
bool glob_matches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool TrackSelection::chooses(int index, std::string_view listed_name) const {
  if (selections_.empty()) return true;
  for (const std::string& selection : selections_) {
    if (selection_chooses(selection, index, listed_name)) return true;
  }
  return false;
}

}  // namespace tavrik
