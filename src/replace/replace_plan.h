#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/game_files.h"
#include "catalogue/track.h"
#include "replace/track_rewrite.h"
#include "replace/undo_journal.h"
#include "stream/adpcm_decoder.h"

namespace tavrik {

// What a replace does to a track.
enum class TrackFate {
  Untouched,         // no WAV, and -d decodes it as before
  Kept,              // its WAV is what -d makes of it: its bytes stay
  DecodedOtherwise,  // its bytes stay, but -d begins it from another history now
  Rewritten,         // its WAV's music goes into its room
};

struct PlannedTrack {
  Track track;
  int index = 0;           // its entry in the catalogue's table
  std::string wav_path;    // the WAV named after it, if any
  std::uint32_t room = 0;  // the bytes its music may fill
  TrackFate fate = TrackFate::Untouched;
  DecoderHistory start;     // the history -d will have at its start
  std::uint64_t pairs = 0;  // for a rewritten track: its music's pairs
  Rewrite rewrite;
  std::array<std::uint8_t, 4> size_field{};  // its new size, as the table holds it
};

// The whole replace, decided before a byte is written: every track's fate, the
// encoded bytes, and the ranges they go to with what is planned for each.
struct ReplacePlan {
  std::vector<PlannedTrack> tracks;
  std::vector<SavedRange> ranges;
};

// Where the console's text goes: whole lines, and a dot for each block encoded.
using Say = std::function<void(const std::string& text)>;

// Reads and checks everything first: each WAV of the folder (named as -d names its
// track, ".wav" in any case; names beginning with '.' are skipped), each track's
// room, bytes shared with another track, and where the writes would land; any
// refusal is said, every one of them, and then how many WAVs were refused, and the
// plan is not made (false). Then encodes each WAV that differs from what -d makes
// of its track, from the history -d will have there, saying what it does to each
// track whose decoding changes. True with the plan ready to apply; false when the
// run must stop (said).
bool plan_replace(const GameFiles& game, const std::string& wav_folder, bool verbose, const Say& say,
                  ReplacePlan& plan);

}  // namespace tavrik
