#include <algorithm>
#include <memory>
#include <new>

#include "stream/writers.h"
#include "util/console.h"

namespace tavrik {
namespace {

constexpr std::size_t kCopyChunkSize = 1'048'576;
constexpr MessageStyle kStyle = MessageStyle::EndsLine;

// Copies the track chunk by chunk; false once the output is gone.
bool copy_chunks(DataFile& data, TrackOutput& output, std::span<std::uint8_t> buffer, std::uint32_t size,
                 bool& read_failed) {
  std::uint32_t remaining = size;
  while (remaining > 0) {
    const std::size_t wanted = std::min<std::size_t>(remaining, kCopyChunkSize);
    const std::size_t got = std::fread(buffer.data(), 1, wanted, data.stream);
    // Only bytes really read are written: a short file leaves a short copy.
    if (got > 0) {
      if (!output.write(buffer.first(got), kStyle)) return false;
      print(".");
    }
    if (got < wanted) {
      read_failed = true;
      return true;
    }
    remaining -= static_cast<std::uint32_t>(wanted);
  }
  return true;
}

}  // namespace

TrackOutcome extract_raw(DataFile& data, const Track& track, OutputFolder& folder) {
  const std::string path = folder.path() + track.name;
  if (!usable_track_name(track.name, path, kStyle) || !output_allowed(data, folder, track, path, kStyle)) {
    return TrackOutcome::Failed;
  }
  const std::int64_t entry_position = platform::tell_position(data.stream);

  // The buffer comes first, so that a failure leaves no empty file behind.
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kCopyChunkSize]());
  if (!buffer) {
    report_error(kStyle, "can't allocate memory.");
    return TrackOutcome::Failed;
  }
  TrackOutput output;
  if (!output.create(folder, track, path, kStyle)) return TrackOutcome::Failed;

  bool read_failed = !platform::seek_to(data.stream, track.data_offset);
  bool written = read_failed || copy_chunks(data, output, {buffer.get(), kCopyChunkSize}, track.size, read_failed);
  if (written) written = output.publish(kStyle);
  if (entry_position >= 0) platform::seek_to(data.stream, static_cast<std::uint64_t>(entry_position));
  if (!written) return TrackOutcome::Failed;
  if (read_failed) {
    report_error(kStyle, "can't read file.", data.path);
    return TrackOutcome::Failed;
  }
  return TrackOutcome::Written;
}

}  // namespace tavrik
