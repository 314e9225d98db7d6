#pragma once

#include <string>

#include "catalogue/data_file.h"
#include "catalogue/track.h"
#include "decoding/progress.h"
#include "output/output_folder.h"

namespace tavrik {

// How a writer's track ended. The walk prints the failure; the writers print nothing.
enum class Failure {
  None,
  UnsafeName,     // "unsafe file name."
  NameUsedTwice,  // "file name used twice."
  NameTooLong,    // "name too long."
  CantCreate,     // "can't create file."
  CantWrite,      // "can't write file."
  CantRead,       // "can't read file."
  TooLarge,       // "file too large."
  NoMemory,       // "can't allocate memory."
  BrokenImage,    // "disc image broken: <problem>."
};

// A failure and what it concerns: the output's path, the data file's path, or
// nothing; `written` is false only after a failure.
struct TrackResult {
  TrackResult() = default;
  TrackResult(Failure failure_, std::string detail_ = {}, std::string problem_ = {})
      : failure(failure_), detail(std::move(detail_)), problem(std::move(problem_)) {}
  Failure failure = Failure::None;
  std::string detail;
  std::string problem;  // for a broken image: what is broken
  bool written() const { return failure == Failure::None; }
};

// The failure for a refusal of the output folder, with the path it concerns.
TrackResult refused(Refusal refusal, const std::string& path);

// The failure for a read of the data file that ended short: a sector of a raw image
// that is not of its kind, or else an unreadable file.
TrackResult read_failure(const DataFile& data);

// Ends a track whose bytes are all in the output: publishes it, then reports a
// read failure of the data file if there was one (what could be read stays).
TrackResult finish_track(OutputFolder& folder, AtomicOutput& output, const Track& track, bool read_failed,
                         const DataFile& data);

}  // namespace tavrik
