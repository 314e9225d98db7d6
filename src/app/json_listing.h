#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/track_selection.h"
#include "catalogue/game_files.h"
#include "catalogue/track.h"

namespace tavrik {

// The listing as one JSON document on standard output: the paths and the archive's
// size, then each chosen track with its index, name, place, the names the modes
// write it under and -d's exact length; the listing's errors as fields, with the
// status -l has. `notes` are lines the opening said (a restored journal).
int print_json_listing(const GameFiles& game, const std::vector<Track>& tracks, bool table_broken,
                       const TrackSelection& selection, const std::vector<std::string>& notes);

// The document for inputs that could not be opened: the lines the opening said,
// and the run's status, returned.
int print_json_failure(const std::vector<std::string>& lines, int status);

// A JSON string of the bytes: UTF-8 where they are valid, each control byte, quote
// and backslash escaped, and each byte of an invalid sequence as U+FFFD.
std::string json_string(std::string_view bytes);

}  // namespace tavrik
