/*
 * Copies a track's frame pairs, left frame then right, as the gate passes them block by block,
 * into a 1 MiB buffer that is written out, with a dot, each time it fills; one gate serves all of
 * the track's blocks. Name checks, allocation and output creation come first, then the blocks, the
 * last partial buffer and publishing, and only then the read-failure report.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "stream/gate.h"
#include "stream/writers.h"
#include "util/console.h"

namespace tavrik {
namespace {

// A multiple of kPairSize, so fill reaches exactly this size and no pair is copied past the
// buffer's end.
constexpr std::size_t kOutputWriteSize = 1'048'576;  // 32,768 frame pairs
constexpr std::size_t kPairSize = 2 * kAdpcmFrameSize;
constexpr MessageStyle kStyle = MessageStyle::EndsLine;

struct InterleaveState {
  TrackOutput output;
  std::uint8_t* pending = nullptr;  // kOutputWriteSize bytes
  std::size_t fill = 0;
};

bool write_pending(InterleaveState& state) {
  if (!state.output.write({state.pending, state.fill}, kStyle)) return false;
  print(".");
  state.fill = 0;
  return true;
}

// Appends the pairs of one block up to the gate's Stop; false once the output is gone.
bool interleave_block(InterleaveState& state, BlockView block, BlockGate& gate) {
  bool written = true;
  gate.pass_block(block, [&](FrameView left, FrameView right) {
    std::uint8_t* pair = state.pending + state.fill;
    std::memcpy(pair, left.data(), kAdpcmFrameSize);
    std::memcpy(pair + kAdpcmFrameSize, right.data(), kAdpcmFrameSize);
    state.fill += kPairSize;
    // A false return stops pass_block and, through interleave_block, the whole track.
    if (state.fill >= kOutputWriteSize) written = write_pending(state);
    return written;
  });
  return written;
}

}  // namespace

TrackOutcome extract_interleaved(DataFile& data, const Track& track, OutputFolder& folder) {
  const OutputName name = output_name(track.name);
  const std::string path = folder.path() + name.text;
  if (!usable_track_name(name, name.text, path, kStyle) || !output_allowed(data, folder, track, path, kStyle)) {
    return TrackOutcome::Failed;
  }
  // Allocated before the output exists, so running out of memory leaves no file behind.
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[kStreamBlockSize]());
  std::unique_ptr<std::uint8_t[]> pending(new (std::nothrow) std::uint8_t[kOutputWriteSize]());
  if (!block || !pending) {
    report_error(kStyle, "can't allocate memory.");
    return TrackOutcome::Failed;
  }
  InterleaveState state;
  state.pending = pending.get();
  if (!state.output.create(folder, track, path, kStyle)) return TrackOutcome::Failed;

  TrackBlocks blocks(data, track);
  BlockGate gate;
  const std::span<std::uint8_t, kStreamBlockSize> buffer(block.get(), kStreamBlockSize);
  while (blocks.next(buffer)) {
    if (!interleave_block(state, buffer, gate)) return TrackOutcome::Failed;
  }
  if (state.fill > 0 && !write_pending(state)) return TrackOutcome::Failed;
  if (!state.output.publish(kStyle)) return TrackOutcome::Failed;
  // Checked after publishing: a track cut short by a read failure keeps what was read, but counts
  // as failed.
  if (blocks.read_failed()) {
    report_error(kStyle, "can't read file.", data.path);
    return TrackOutcome::Failed;
  }
  return TrackOutcome::Written;
}

}  // namespace tavrik
