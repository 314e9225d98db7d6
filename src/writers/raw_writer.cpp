#include <algorithm>
#include <memory>
#include <new>
#include <optional>

#include "writers/writers.h"

namespace tavrik {
namespace {

constexpr std::size_t kCopyChunkSize = 1'048'576;

// Moves the chunk of `wanted` bytes at `at` into the output and returns how many
// reached it: by the kernel's copy while the system takes it for these files, and
// by a read and a write through the buffer from where it stopped. Nothing once the
// output is gone.
std::optional<std::size_t> copy_chunk(const DataFile& data, platform::KernelCopier& copier, AtomicOutput& output,
                                      std::span<std::uint8_t> buffer, std::uint64_t at, std::size_t wanted) {
  std::size_t copied = 0;
  std::uint64_t position = 0;
  std::uint64_t available = 0;
  if (copier.usable() && data.bytes.run_at(at, position, available)) {
    // Inside an image the file ends where its extent does, not at the image's end.
    const auto asked = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, available));
    const platform::KernelCopy copy = copier.copy(data.bytes.file(), position, output.file(), asked);
    switch (copy.end) {
      case platform::KernelCopyEnd::Copied:
      case platform::KernelCopyEnd::EndOfData: return copy.copied;
      case platform::KernelCopyEnd::WriteFailed: return std::nullopt;
      case platform::KernelCopyEnd::Refused:
        copied = copy.copied;
        // What the kernel copied went round the output stream: the stream is put
        // at the file's end before it writes, not left to where it thinks it is.
        if (!output.seek_to_end()) return std::nullopt;
    }
  }
  const std::size_t got = data.bytes.read_at(at + copied, buffer.first(wanted - copied));
  // Only bytes really read are written: a short file leaves a short copy.
  if (got > 0 && !output.write(buffer.first(got))) return std::nullopt;
  return copied + got;
}

// Copies the track chunk by chunk, with progress for each chunk of which anything
// was copied; false once the output has failed.
bool copy_chunks(const DataFile& data, platform::KernelCopier& copier, AtomicOutput& output,
                 std::span<std::uint8_t> buffer, const Track& track, const Progress& progress, bool& read_failed) {
  std::uint64_t done = 0;
  while (done < track.size) {
    const std::size_t wanted = std::min<std::uint64_t>(track.size - done, kCopyChunkSize);
    const std::optional<std::size_t> copied =
        copy_chunk(data, copier, output, buffer, track.data_offset + done, wanted);
    if (!copied) return false;
    if (*copied > 0) progress();
    if (*copied < wanted) {
      read_failed = true;
      return true;
    }
    done += wanted;
  }
  return true;
}

}  // namespace

TrackResult extract_raw(const DataFile& data, const Track& track, OutputFolder& folder, platform::KernelCopier& copier,
                        const Progress& progress) {
  const OutputName name = output_name(track.name);
  const std::string path = folder.path() + name.text;
  const Refusal refusal = folder.admit({name, name.text, path}, track);
  if (refusal != Refusal::None) return refused(refusal, path);
  const std::int64_t entry_position = platform::tell_position(data.bytes.file());

  // The buffer comes first, so that a failure leaves no empty file behind.
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kCopyChunkSize]());
  if (!buffer) return {Failure::NoMemory, {}};
  AtomicOutput output;
  if (folder.create(output, path) != Refusal::None) return refused(Refusal::CantCreate, path);

  bool read_failed = false;
  const bool copied = copy_chunks(data, copier, output, {buffer.get(), kCopyChunkSize}, track, progress, read_failed);
  const TrackResult result =
      copied ? finish_track(folder, output, track, read_failed, data) : TrackResult{Failure::CantWrite, path};
  if (entry_position >= 0) platform::seek_to(data.bytes.file(), static_cast<std::uint64_t>(entry_position));
  return result;
}

}  // namespace tavrik
