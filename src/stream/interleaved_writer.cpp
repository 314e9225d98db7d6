#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "cli/console.h"
#include "stream/gate.h"
#include "stream/writers.h"

namespace tavrik {
namespace {

constexpr std::size_t kOutputWriteSize = 1'048'576;  // 32,768 frame pairs
constexpr std::size_t kPairSize = 2 * kAdpcmFrameSize;
constexpr MessageStyle kStyle = MessageStyle::EndsLine;

struct InterleaveState {
  TrackOutput output;
  std::uint8_t* pending = nullptr;  // kOutputWriteSize bytes
  std::size_t fill = 0;
};

bool write_pending(InterleaveState& state) {
  if (!write_output(state.output, {state.pending, state.fill}, kStyle)) return false;
  print(".");
  state.fill = 0;
  return true;
}

// Appends the pairs of one block up to the gate's Stop; false once the output is gone.
bool interleave_block(InterleaveState& state, const std::uint8_t* block, std::int32_t& trusted_until) {
  const HalfView left(block, kChannelHalfSize);
  const HalfView right(block + kChannelHalfSize, kChannelHalfSize);
  for (std::int32_t index = 0; index < static_cast<std::int32_t>(kFramesPerHalf); ++index) {
    if (check_frame_pair(index, trusted_until, left, right) == Stop) break;
    std::uint8_t* pair = state.pending + state.fill;
    std::memcpy(pair, frame_at(left, static_cast<std::size_t>(index)), kAdpcmFrameSize);
    std::memcpy(pair + kAdpcmFrameSize, frame_at(right, static_cast<std::size_t>(index)), kAdpcmFrameSize);
    state.fill += kPairSize;
    if (state.fill >= kOutputWriteSize && !write_pending(state)) return false;
  }
  return true;
}

}  // namespace

TrackOutcome extract_interleaved(DataFile& data, const std::string& name, const std::string& output_folder,
                                 std::uint32_t data_offset, std::uint32_t size) {
  if (!usable_track_name(name, output_folder + name, kStyle)) return TrackOutcome::Failed;
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[kStreamBlockSize]());
  std::unique_ptr<std::uint8_t[]> pending(new (std::nothrow) std::uint8_t[kOutputWriteSize]());
  if (!block || !pending) {
    report_error(kStyle, "can't allocate memory.");
    return TrackOutcome::Failed;
  }
  InterleaveState state;
  state.pending = pending.get();
  if (!create_output(state.output, output_folder + name, kStyle)) return TrackOutcome::Failed;

  // The last block is read whole even when the track ends inside it: only the gate
  // limits what of the following data reaches the output, so only bytes inside the
  // track that cannot be read are an error.
  bool read_failed = !platform::seek_to(data.stream, data_offset);
  std::int32_t trusted_until = 0;
  std::uint64_t processed = 0;
  while (!read_failed) {
    const std::size_t got = read_zero_filled(data.stream, {block.get(), kStreamBlockSize});
    const std::uint64_t inside_track = std::min<std::uint64_t>(kStreamBlockSize, size - processed);
    read_failed = got < inside_track;
    if (!interleave_block(state, block.get(), trusted_until)) return TrackOutcome::Failed;
    processed += kStreamBlockSize;
    if (processed >= size) break;
  }
  if (state.fill > 0 && !write_pending(state)) return TrackOutcome::Failed;
  if (!finish_output(state.output, kStyle)) return TrackOutcome::Failed;
  if (read_failed) {
    report_error(kStyle, "can't read file.", data.path);
    return TrackOutcome::Failed;
  }
  return TrackOutcome::Written;
}

}  // namespace tavrik
