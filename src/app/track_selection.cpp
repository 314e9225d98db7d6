#include "app/track_selection.h"

#include <charconv>

namespace tavrik {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A whole decimal number, nothing else.
bool whole_number(std::string_view text, long long& value) {
  if (!all_digits(text)) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// Digits, or two runs of digits around one dash, where a number does not fit.
bool is_too_large(std::string_view selection) {
  long long value = 0;
  const std::size_t dash = selection.find('-');
  if (dash == std::string_view::npos) return all_digits(selection) && !whole_number(selection, value);
  const std::string_view first = selection.substr(0, dash);
  const std::string_view last = selection.substr(dash + 1);
  return all_digits(first) && all_digits(last) && !(whole_number(first, value) && whole_number(last, value));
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

std::string chose_no_track(std::size_t tracks) {
  return "error : --track chose no track. (the game has " + std::to_string(tracks) +
         (tracks == 1 ? " track)" : " tracks)");
}

std::string TrackSelection::too_large() const {
  for (const std::string& selection : selections_) {
    if (is_too_large(selection)) return selection;
  }
  return {};
}

bool TrackSelection::chooses(int index, std::string_view listed_name) const {
  if (selections_.empty()) return true;
  for (const std::string& selection : selections_) {
    if (selection_chooses(selection, index, listed_name)) return true;
  }
  return false;
}

}  // namespace tavrik
