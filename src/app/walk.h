#pragma once

#include <string>
#include <vector>

#include "app/run_mode.h"
#include "app/track_selection.h"
#include "catalogue/game_files.h"
#include "decoding/decode_pool.h"
#include "platform/kernel_copy.h"

namespace tavrik {

// Walks the catalogue beside the data file and hands every track to the mode's
// writer (or lists it). Decoding uses TAVRIK_THREADS threads, or one a processor. Returns 0 when everything succeeded,
// 1 when the catalogue was damaged or a track failed, and the byte count of the error line when an input file could not
// be opened.
int run_catalogue(const std::string& data_path, const std::string& output_folder, RunMode mode);

// What a run is asked for beside the data: the mode, the output folder, the tracks
// chosen, a JSON listing, or one decoded track to standard output.
struct WalkSettings {
  RunMode mode = RunMode::Interleave;
  std::string output_folder;
  TrackSelection selection;
  bool json = false;
  bool to_pipe = false;
};

int run_catalogue(const std::string& data_path, const WalkSettings& settings);

// The same with the run's kernel copy and decoding threads given (tests limit what
// the one copies and choose the other).
int run_catalogue(const std::string& data_path, const std::string& output_folder, RunMode mode,
                  platform::KernelCopier& copier, DecodePool& pool);

// Opens the run's inputs, first putting back what an unfinished replace left (said
// in one line), and prints why when they cannot be had. Returns -1 when they are
// open, otherwise the run's status.
// With `lines`, nothing is printed: the lines are kept there instead (for a JSON
// document).
int open_inputs(const std::string& data_argument, GameAccess access, GameFiles& game,
                std::vector<std::string>* lines = nullptr);

}  // namespace tavrik
