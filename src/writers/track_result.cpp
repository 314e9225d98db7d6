#include "writers/track_result.h"

namespace tavrik {

TrackResult refused(Refusal refusal, const std::string& path) {
  switch (refusal) {
    case Refusal::None: break;
    case Refusal::UnsafeName: return {Failure::UnsafeName, path};
    case Refusal::NameUsedTwice: return {Failure::NameUsedTwice, path};
    case Refusal::NameTooLong: return {Failure::NameTooLong, path};
    case Refusal::CantCreate: return {Failure::CantCreate, path};
  }
  return {};
}

TrackResult read_failure(const DataFile& data) {
  std::string problem = data.bytes.broken_sector();
  if (!problem.empty()) return {Failure::BrokenImage, data.path, std::move(problem)};
  return {Failure::CantRead, data.path};
}

TrackResult finish_track(OutputFolder& folder, AtomicOutput& output, const Track& track, bool read_failed,
                         const DataFile& data) {
  if (!folder.publish(output, track)) return {Failure::CantWrite, output.path()};
  if (read_failed) return read_failure(data);
  return {};
}

}  // namespace tavrik
