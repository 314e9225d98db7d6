#include "app/track_report.h"

#include "util/console.h"

namespace tavrik {

const char* failure_text(Failure failure) {
  switch (failure) {
    case Failure::None: break;
    case Failure::UnsafeName: return "unsafe file name.";
    case Failure::NameUsedTwice: return "file name used twice.";
    case Failure::NameTooLong: return "name too long.";
    case Failure::CantCreate: return "can't create file.";
    case Failure::CantWrite: return "can't write file.";
    case Failure::CantRead: return "can't read file.";
    case Failure::TooLarge: return "file too large.";
    case Failure::NoMemory: return "can't allocate memory.";
    case Failure::BrokenImage: return "disc image broken:";
  }
  return "";
}

void print_track_failure(RunMode mode, const TrackResult& result) {
  const char* before = mode == RunMode::Decode ? "\n" : "";
  const char* after = mode == RunMode::Decode ? "" : "\n";
  if (result.failure == Failure::BrokenImage) {
    print("%serror : %s %s. (%s)%s", before, failure_text(result.failure), result.problem.c_str(),
          printable_path(result.detail).c_str(), after);
  } else if (result.detail.empty()) {
    print("%serror : %s%s", before, failure_text(result.failure), after);
  } else {
    print("%serror : %s (%s)%s", before, failure_text(result.failure), printable_path(result.detail).c_str(), after);
  }
}

}  // namespace tavrik
