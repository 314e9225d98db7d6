#pragma once

#include <string>

namespace tavrik {

// Puts the WAVs of a folder back into the game as the music of the tracks that -d
// names them after, in place, journaled and read back. `wav_folder` ends in a
// separator, or is "" for the current folder. Returns 0 when every WAV was taken,
// 1 when any was refused or the run failed, and the error line's byte count when
// an input could not be opened.
int run_replace(const std::string& data_argument, const std::string& wav_folder, bool verbose);

}  // namespace tavrik
