#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "decoding/track_blocks.h"
#include "stream/gate.h"
#include "writers/writers.h"

namespace tavrik {
namespace {

constexpr std::size_t kOutputWriteSize = 1'048'576;  // 32,768 frame pairs
constexpr std::size_t kPairSize = 2 * kAdpcmFrameSize;

struct InterleaveState {
  AtomicOutput output;
  const Progress* progress = nullptr;
  std::uint8_t* pending = nullptr;  // kOutputWriteSize bytes
  std::size_t fill = 0;
};

bool write_pending(InterleaveState& state) {
  if (!state.output.write({state.pending, state.fill})) return false;
  (*state.progress)();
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
    if (state.fill >= kOutputWriteSize) written = write_pending(state);
    return written;
  });
  return written;
}

}  // namespace

TrackResult extract_interleaved(const DataFile& data, const Track& track, OutputFolder& folder,
                                const Progress& progress) {
  const OutputName name = output_name(track.name);
  const std::string path = folder.path() + name.text;
  const Refusal refusal = folder.admit({name, name.text, path}, track);
  if (refusal != Refusal::None) return refused(refusal, path);
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[kStreamBlockSize]());
  std::unique_ptr<std::uint8_t[]> pending(new (std::nothrow) std::uint8_t[kOutputWriteSize]());
  if (!block || !pending) return {Failure::NoMemory, {}};
  InterleaveState state;
  state.progress = &progress;
  state.pending = pending.get();
  if (folder.create(state.output, path) != Refusal::None) return refused(Refusal::CantCreate, path);

  TrackBlocks blocks(data, track);
  BlockGate gate;
  const std::span<std::uint8_t, kStreamBlockSize> buffer(block.get(), kStreamBlockSize);
  bool written = true;
  while (written && blocks.next(buffer)) written = interleave_block(state, buffer, gate);
  if (written && state.fill > 0) written = write_pending(state);
  if (!written) return {Failure::CantWrite, path};
  return finish_track(folder, state.output, track, blocks.read_failed(), data);
}

}  // namespace tavrik
