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

  // The first selection written as an index or a range whose number is too large
  // to read (it would otherwise be taken as a glob, and choose nothing); empty when none.
  std::string too_large() const;

 private:
  std::vector<std::string> selections_;
};

// The error line of a selection that chose nothing, with how many tracks there are.
std::string chose_no_track(std::size_t tracks);

// Whether the text matches the glob pattern ('*' and '?').
bool glob_matches(std::string_view pattern, std::string_view text);

}  // namespace tavrik
