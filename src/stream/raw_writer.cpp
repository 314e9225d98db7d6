#include <algorithm>
#include <memory>
#include <new>
#include <optional>

#include "platform/kernel_copy.h"
#include "stream/writers.h"
#include "util/console.h"

namespace tavrik {
namespace {

constexpr std::size_t kCopyChunkSize = 1'048'576;
constexpr MessageStyle kStyle = MessageStyle::EndsLine;

// Moves the chunk of `wanted` bytes at `at` into the output and returns how many
// reached it: by the kernel's copy while the system takes it for these files, and
// by a read and a write through the buffer from where it stopped. Nothing once the
// output is gone.
std::optional<std::size_t> copy_chunk(DataFile& data, TrackOutput& output, std::span<std::uint8_t> buffer,
                                      std::uint64_t at, std::size_t wanted) {
  std::size_t copied = 0;
  if (data.kernel_copy) {
    const platform::KernelCopy copy = platform::copy_in_kernel(data.stream, at, output.file(), wanted);
    switch (copy.end) {
      case platform::KernelCopyEnd::Copied:
      case platform::KernelCopyEnd::EndOfData: return copy.copied;
      case platform::KernelCopyEnd::WriteFailed: output.fail(kStyle); return std::nullopt;
      case platform::KernelCopyEnd::Refused:
        data.kernel_copy = false;
        copied = copy.copied;
        // What the kernel copied went round the output stream: the stream is put
        // at the file's end before it writes, not left to where it thinks it is.
        if (!output.seek_to_end()) {
          output.fail(kStyle);
          return std::nullopt;
        }
    }
  }
  if (!platform::seek_to(data.stream, at + copied)) return copied;
  const std::size_t got = std::fread(buffer.data(), 1, wanted - copied, data.stream);
  // Only bytes really read are written: a short file leaves a short copy.
  if (got > 0 && !output.write(buffer.first(got), kStyle)) return std::nullopt;
  return copied + got;
}

// Copies the track chunk by chunk, a dot for each chunk of which anything was
// copied; false once the output is gone.
bool copy_chunks(DataFile& data, TrackOutput& output, std::span<std::uint8_t> buffer, const Track& track,
                 bool& read_failed) {
  std::uint64_t done = 0;
  while (done < track.size) {
    const std::size_t wanted = std::min<std::uint64_t>(track.size - done, kCopyChunkSize);
    const std::optional<std::size_t> copied = copy_chunk(data, output, buffer, track.data_offset + done, wanted);
    if (!copied) return false;
    if (*copied > 0) print(".");
    if (*copied < wanted) {
      read_failed = true;
      return true;
    }
    done += wanted;
  }
  return true;
}

}  // namespace

TrackOutcome extract_raw(DataFile& data, const Track& track, OutputFolder& folder) {
  const OutputName name = output_name(track.name);
  const std::string path = folder.path() + name.text;
  if (!usable_track_name(name, name.text, path, kStyle) || !output_allowed(data, folder, track, path, kStyle)) {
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
  bool written = read_failed || copy_chunks(data, output, {buffer.get(), kCopyChunkSize}, track, read_failed);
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
