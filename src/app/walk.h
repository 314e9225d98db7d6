#pragma once

#include <string>

#include "app/run_mode.h"
#include "catalogue/game_files.h"
#include "platform/kernel_copy.h"
#include "writers/decode_pool.h"

namespace tavrik {

// Walks the catalogue beside the data file and hands every track to the mode's
// writer (or lists it). Decoding uses TAVRIK_THREADS threads, or one a processor. Returns 0 when everything succeeded,
// 1 when the catalogue was damaged or a track failed, and the byte count of the error line when an input file could not
// be opened.
int run_catalogue(const std::string& data_path, const std::string& output_folder, RunMode mode);

// The same with the run's kernel copy and decoding threads given (tests limit what
// the one copies and choose the other).
int run_catalogue(const std::string& data_path, const std::string& output_folder, RunMode mode,
                  platform::KernelCopier& copier, DecodePool& pool);

// Opens the run's inputs, first putting back what an unfinished replace left (said
// in one line), and prints why when they cannot be had. Returns -1 when they are
// open, otherwise the run's status.
int open_inputs(const std::string& data_argument, GameAccess access, GameFiles& game);

}  // namespace tavrik
