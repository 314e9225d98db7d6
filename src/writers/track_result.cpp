#include "writers/track_result.h"

namespace tavrik {

TrackResult refused(Refusal refusal, const std::string& path) {
  switch (refusal) {
    case Refusal::None: break;
    case Refusal::UnsafeName: return {Failure::UnsafeName, path};
    case Refusal::NameUsedTwice: return {Failure::NameUsedTwice, path};
    case Refusal::CantCreate: return {Failure::CantCreate, path};
  }
  return {};
}

TrackResult finish_track(OutputFolder& folder, AtomicOutput& output, const Track& track, bool read_failed,
                         const DataFile& data) {
  if (!folder.publish(output, track)) return {Failure::CantWrite, output.path()};
  if (read_failed) return {Failure::CantRead, data.path};
  return {};
}

}  // namespace tavrik
