#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrik {

// The tracks that --track chooses: each selection is an index from 1 ("3"), a
// range of them ("3-7"), or a glob on the track's name as the listing shows it
// ("bgm\boss*", "*.bin": '*' any run of characters, '?' one, case-sensitive). No
// selection chooses every track.
class TrackSelection {
 public:
  TrackSelection() = default;
  explicit TrackSelection(std::vector<std::string> selections) : selections_(std::move(selections)) {}

  bool chooses_all() const { return selections_.empty(); }
  bool chooses(int index, std::string_view listed_name) const;

 private:
  std::vector<std::string> selections_;
};

// Whether the text matches the glob pattern ('*' and '?').
bool glob_matches(std::string_view pattern, std::string_view text);

}  // namespace tavrik
