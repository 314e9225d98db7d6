#pragma once

#include "app/run_mode.h"
#include "writers/track_result.h"

namespace tavrik {

// The console text of a failure ("can't write file.").
const char* failure_text(Failure failure);

// Prints a track's failure on its console line. The extraction modes end the error
// with a line end; decoding, whose line may be in the middle of its dots, begins
// it with one instead. Control bytes of the detail are shown as '?'.
void print_track_failure(RunMode mode, const TrackResult& result);

}  // namespace tavrik
