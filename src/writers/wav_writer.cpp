#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "decoding/decode_pool.h"
#include "decoding/stretched_block.h"
#include "decoding/track_blocks.h"
#include "decoding/track_decode.h"
#include "decoding/track_history.h"
#include "decoding/wav_buffer_ring.h"
#include "platform/paths.h"
#include "stream/adpcm_decoder.h"
#include "stream/gate.h"
#include "stream/wav_format.h"
#include "writers/writers.h"

namespace tavrik {
namespace {

constexpr std::uint64_t kPcmBytesPerBlock = kFramesPerHalf * kPcmBytesPerPair;  // 1,433,600

// Below this many pairs a block is decoded pair after pair: the stretches' fix-up
// would cost more than they save.
constexpr std::size_t kFewestStretchedPairs = 1'024;

// How a block is cut, from the most parallel down: into stretches for all the
// threads; into one group of stretches, which one thread decodes, longer and so
// meeting the truth sooner; or not at all, pair after pair.
enum class Cut { AllThreads, OneGroup, PairAfterPair };

// Decoding in stretches, five blocks are on their way: the oldest is made exact and
// handed to the writes while the threads decode the others.
constexpr std::size_t kBlocksOnTheirWay = DecodePool::kMostBlocks;

// Where the guesses meet the truth late (slowly fading frames), the fix-up, which
// runs on one thread, costs more than the stretches save: after a block with more
// than a third of its frames decoded twice, the next blocks are cut one step less,
// 8 of them, twice as many after each such block cut for all the threads, until
// one of those meets early again.
constexpr std::size_t kTwiceShareLimit = 3;  // the share's denominator
constexpr std::size_t kFirstPause = 8;

// Their PCM goes straight into the WAV buffers, laid out ahead of what is written:
// the buffer being filled (up to one buffer before the first block), the blocks on
// their way, and before them the buffers that wait for their writes. Small enough
// that the bytes are still in the processor's cache when written.
constexpr std::size_t kQueuedWavWrites = 2;
constexpr std::size_t kStretchedWavBuffers =
    kQueuedWavWrites + (kWavBufferSize + kBlocksOnTheirWay * kPcmBytesPerBlock + kWavBufferSize - 1) / kWavBufferSize;
static_assert(kWavBufferSize + kBlocksOnTheirWay * kPcmBytesPerBlock <=
              (kStretchedWavBuffers - kQueuedWavWrites) * kWavBufferSize);
// Pair after pair: one buffer filled while the other is written.
constexpr std::size_t kSerialWavBuffers = 2;
constexpr std::size_t kSerialWavWrites = 1;

// One block on its way when decoding in stretches: its bytes, the pairs the gate
// keeps, and the history after each of them.
struct BlockSlot {
  std::unique_ptr<std::uint8_t[]> bytes{new (std::nothrow) std::uint8_t[kStreamBlockSize]()};
  std::unique_ptr<DecoderHistory[]> states{new (std::nothrow) DecoderHistory[kFramesPerHalf]};
  StretchedBlock plan{std::span<DecoderHistory>(states.get(), states ? kFramesPerHalf : 0)};
  std::size_t pairs = 0;
  Cut cut = Cut::PairAfterPair;

  bool allocated() const { return bytes && states; }
  bool stretched() const { return cut != Cut::PairAfterPair; }
  std::span<std::uint8_t, kStreamBlockSize> block() {
    return std::span<std::uint8_t, kStreamBlockSize>(bytes.get(), kStreamBlockSize);
  }
};

FrameView left_frame(BlockView block, std::size_t i) {
  return FrameView(frame_at(left_half(block), i), kAdpcmFrameSize);
}
FrameView right_frame(BlockView block, std::size_t i) {
  return FrameView(frame_at(right_half(block), i), kAdpcmFrameSize);
}

// Decodes a frame pair into the buffers. A pair that does not fit whole goes
// through a scratch, so that the buffer is handed over exactly when a sample
// arrives while it is full. False once a failed write is told.
bool decode_pair(WavBufferRing& buffers, FrameView left, FrameView right, DecoderHistory& history) {
  std::size_t& fill = buffers.fill();
  if (fill + kPcmBytesPerPair <= kWavBufferSize) {
    decode_frame_pair(left, right,
                      std::span<std::uint8_t, kPcmBytesPerPair>(buffers.pending() + fill, kPcmBytesPerPair), history);
    fill += kPcmBytesPerPair;
    return true;
  }
  std::array<std::uint8_t, kPcmBytesPerPair> pcm;
  decode_frame_pair(left, right, pcm, history);
  return buffers.append(pcm, history);
}

// Decodes one block, pair after pair, as the gate lets the pairs through, up to a
// left terminator; false once a failed write is told.
bool decode_block(WavBufferRing& buffers, BlockView block, BlockGate& gate, DecoderHistory& history) {
  bool written = true;
  gate.pass_block(block, [&](FrameView left, FrameView right) {
    if (ends_decoded_block(left)) return false;
    written = decode_pair(buffers, left, right, history);
    return written;
  });
  return written;
}

// Lets the gate and the terminator choose the block's pairs (they depend on bytes
// alone) and, for a block long enough, starts the pool on its stretches, the first
// from `guess`, into the buffers `skip` bytes ahead.
void begin_block(BlockSlot& slot, BlockGate& gate, const DecoderHistory& guess, DecodePool& pool, Cut cut,
                 const WavBufferRing& buffers, std::size_t skip) {
  slot.pairs = pairs_to_decode(gate, slot.block());
  slot.cut = slot.pairs >= kFewestStretchedPairs ? cut : Cut::PairAfterPair;
  if (slot.stretched()) {
    const std::size_t stretches = slot.cut == Cut::AllThreads ? pool.stretches_a_block() : kKernelStretches;
    pool.start(slot.plan.plan(slot.block(), slot.pairs, stretches, guess, buffers.ahead(skip)));
  }
}

using BlockSlots = std::array<BlockSlot, kBlocksOnTheirWay>;

// The track's blocks decoded by all the pool's threads, several on their way: while
// this thread makes the oldest exact and hands its buffers to the writes, the helpers
// decode the later ones, whose first stretches start from a zero guess. A block too
// short for stretches is decoded pair after pair into the buffers in its turn. False
// once a failed write is told.
bool decode_blocks_stretched(WavBufferRing& buffers, TrackBlocks& blocks, DecoderHistory& history, BlockSlots& slots,
                             DecodePool& pool) {
  BlockGate gate;
  Cut cut = Cut::AllThreads;
  std::size_t cut_less = 0;  // blocks left to cut less than for all the threads
  std::size_t pause = kFirstPause;
  std::size_t oldest = 0;  // the slot of the oldest block on its way
  std::size_t on_way = 0;
  std::size_t laid_out = 0;  // their PCM bytes, past what the buffers hold
  bool more = true;
  const auto slot_at = [&](std::size_t k) -> BlockSlot& { return slots[(oldest + k) % kBlocksOnTheirWay]; };
  // Reads and begins blocks until all the slots are on their way; the first of the
  // track starts from the history it begins with.
  const auto top_up = [&] {
    while (more && on_way < kBlocksOnTheirWay) {
      BlockSlot& slot = slot_at(on_way);
      more = blocks.next(slot.block());
      if (!more) return;
      begin_block(slot, gate, on_way == 0 ? history : DecoderHistory{}, pool, cut, buffers, laid_out);
      laid_out += slot.pairs * kPcmBytesPerPair;
      ++on_way;
    }
  };
  // The helpers let go of the later blocks before their buffers go.
  const auto let_go = [&] {
    for (std::size_t k = 1; k < on_way; ++k) {
      if (slot_at(k).stretched()) pool.finish();
    }
    return false;
  };
  top_up();
  while (on_way > 0) {
    BlockSlot& slot = slot_at(0);
    if (cut_less > 0) --cut_less;
    if (cut_less == 0) cut = Cut::AllThreads;
    if (slot.stretched()) {
      pool.finish();
      const std::size_t twice = slot.plan.fix_up(history);
      if (twice * kTwiceShareLimit > 2 * slot.pairs) {
        // One thread has no group smaller than all of its stretches.
        cut = slot.cut == Cut::AllThreads && pool.threads() > 1 ? Cut::OneGroup : Cut::PairAfterPair;
        cut_less = pause;
        if (slot.cut == Cut::AllThreads) pause *= 2;
      } else if (slot.cut == Cut::AllThreads) {
        pause = kFirstPause;
      }
      if (!buffers.take(slot.pairs, slot.plan.states())) return let_go();
    } else {
      for (std::size_t i = 0; i < slot.pairs; ++i) {
        if (!decode_pair(buffers, left_frame(slot.block(), i), right_frame(slot.block(), i), history)) {
          return let_go();
        }
      }
    }
    laid_out -= slot.pairs * kPcmBytesPerPair;
    oldest = (oldest + 1) % kBlocksOnTheirWay;
    --on_way;
    top_up();
  }
  return true;
}

// Writes the header with the sizes of a file of this length at the file's start.
bool write_header(AtomicOutput& output, std::uint64_t file_length) {
  WavHeader header = kWavHeaderTemplate;
  put_wav_sizes(header, file_length);
  return output.write(header);
}

// Puts the file's real sizes into the header's two fields.
bool fix_header(AtomicOutput& output) {
  std::FILE* file = output.file();
  const std::int64_t length = platform::tell_position(file);
  if (length < static_cast<std::int64_t>(kWavHeaderSize)) return false;
  WavHeader header = kWavHeaderTemplate;
  put_wav_sizes(header, static_cast<std::uint64_t>(length));
  const std::span<const std::uint8_t> bytes(header);
  return platform::seek_to(file, kRiffSizeOffset) && output.write(bytes.subspan(kRiffSizeOffset, 4)) &&
         platform::seek_to(file, kDataSizeOffset) && output.write(bytes.subspan(kDataSizeOffset, 4));
}

}  // namespace

// Pair after pair, one block and two buffers; in stretches, each of the blocks on
// their way brings its own, and the buffers hold all their PCM.
struct WavWorkspace::Memory {
  explicit Memory(bool stretched)
      : stretched(stretched),
        buffers(stretched ? kStretchedWavBuffers : kSerialWavBuffers, stretched ? kPcmBytesPerBlock : 0,
                stretched ? kQueuedWavWrites : kSerialWavWrites),
        block(stretched ? nullptr : new (std::nothrow) std::uint8_t[kStreamBlockSize]()),
        slots(stretched ? new (std::nothrow) BlockSlots : nullptr) {}

  bool allocated() const {
    if (!buffers.allocated()) return false;
    if (!stretched) return block != nullptr;
    return slots && std::all_of(slots->begin(), slots->end(), [](const BlockSlot& slot) { return slot.allocated(); });
  }

  bool stretched;
  WavBufferRing buffers;
  std::unique_ptr<std::uint8_t[]> block;
  std::unique_ptr<BlockSlots> slots;
};

namespace {

// What pair after pair asks for: the least the WAV writer can work with.
constexpr std::size_t kSerialWorkspaceBytes = kSerialWavBuffers * kWavBufferSize + kStreamBlockSize;

bool have_memory(WavWorkspace& workspace, bool stretched) {
  workspace.memory.reset(new (std::nothrow) WavWorkspace::Memory(stretched));
  if (workspace.memory && workspace.memory->allocated()) return true;
  workspace.memory.reset();
  return false;
}

// The stretches' workspace holds about seven times the memory of pair after pair:
// where it cannot be had, the run decodes pair after pair rather than failing every
// track.
bool have_workspace(WavWorkspace& workspace) { return have_memory(workspace, true) || have_memory(workspace, false); }

}  // namespace

WavWorkspace::WavWorkspace() = default;
WavWorkspace::~WavWorkspace() = default;

std::string wav_output_path(const std::string& output_folder, const std::string& name) {
  const std::string name_part = name.substr(platform::folder_part_length(name));
  std::string path = output_folder + name_part;
  const std::size_t dot = name_part.rfind('.');
  if (dot != std::string::npos) path.resize(output_folder.size() + dot);
  return path + ".wav";
}

std::vector<bool> refused_wav_names(std::span<const Track> tracks) {
  std::vector<bool> refused(tracks.size(), false);
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> taken;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const OutputName name = output_name(tracks[i].name);
    const std::string_view name_part = std::string_view(name.text).substr(platform::folder_part_length(name.text));
    const std::string path = wav_output_path("", name.text);
    if (refusal_of_name(name, name_part, path) != Refusal::None) {
      refused[i] = true;
      continue;
    }
    const std::pair<std::uint32_t, std::uint32_t> entry{tracks[i].data_offset, tracks[i].size};
    const auto [at, added] = taken.emplace(platform::comparable_path(path), entry);
    refused[i] = !added && at->second != entry;
  }
  return refused;
}

TrackResult decode_to_stream(const DataFile& data, const Track& track, DecoderHistory& history, std::FILE* stream,
                             std::span<std::uint8_t, kStreamBlockSize> block, const Progress& progress) {
  const std::uint64_t pairs = decoded_pairs(data, track, block);
  const std::uint64_t length = kWavHeaderSize + pairs * kPcmBytesPerPair;
  if (!header_can_describe(length)) return {Failure::TooLarge, "-"};
  const std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow) std::uint8_t[kWavBufferSize]);
  if (!memory) return {Failure::NoMemory, std::to_string(kWavBufferSize) + " bytes"};
  WavHeader header = kWavHeaderTemplate;
  put_wav_sizes(header, length);
  if (!platform::write_bytes(stream, header)) return {Failure::CantWrite, "-"};
  std::size_t fill = 0;
  bool written = true;
  TrackBlocks blocks(data, track);
  decode_track_blocks(
      block, [&](std::span<std::uint8_t, kStreamBlockSize> into) { return blocks.next(into); }, history,
      [](std::size_t) {},
      [&](std::span<const std::uint8_t, kPcmBytesPerPair> pcm) {
        std::memcpy(memory.get() + fill, pcm.data(), pcm.size());
        fill += pcm.size();
        if (fill + kPcmBytesPerPair > kWavBufferSize) {
          written = platform::write_bytes(stream, std::span<const std::uint8_t>(memory.get(), fill));
          fill = 0;
          if (written) progress();
        }
        return written;
      });
  if (written && fill > 0) {
    written = platform::write_bytes(stream, std::span<const std::uint8_t>(memory.get(), fill));
    if (written) progress();
  }
  if (!written) return {Failure::CantWrite, "-"};
  if (blocks.read_failed()) return read_failure(data);
  return {};
}

TrackResult decode_to_wav(const DataFile& data, const Track& track, OutputFolder& folder, DecoderHistory& history,
                          DecodePool& pool, WavWorkspace& workspace, const Progress& progress) {
  const OutputName name = output_name(track.name);
  const std::string path = wav_output_path(folder.path(), name.text);
  // Only the name part is used, but on Windows it may still hold a '/' or a colon.
  const std::string_view name_part = std::string_view(name.text).substr(platform::folder_part_length(name.text));
  const Refusal refusal = folder.admit({name, name_part, path}, track);
  if (refusal != Refusal::None) return refused(refusal, path);
  const std::uint64_t block_count = blocks_of(track.size);

  // The header's 32-bit sizes cannot describe a longer file: refuse before creating it.
  if (!header_can_describe(kWavHeaderSize + block_count * kPcmBytesPerBlock)) return {Failure::TooLarge, path};

  // The memory comes first, so that a failure leaves no file whose header lies.
  // One thread decodes in stretches too: the kernel's chains side by side decode
  // about twice as fast on one core as one chain.
  if (!workspace.memory && !have_workspace(workspace)) {
    return {Failure::NoMemory, std::to_string(kSerialWorkspaceBytes) + " bytes"};
  }
  WavWorkspace::Memory& memory = *workspace.memory;
  const bool stretched = memory.stretched;
  WavBufferRing& buffers = memory.buffers;
  AtomicOutput output;
  if (folder.create(output, path) != Refusal::None) return refused(Refusal::CantCreate, path);

  // The sizes expected for the whole track, corrected at the end to what was written.
  if (!write_header(output, expected_wav_size(track.size))) return {Failure::CantWrite, path};

  // The same blocks as the interleaved writer reads, so that a track's WAV is the
  // decoding of what the default mode writes for it.
  TrackBlocks blocks(data, track);
  buffers.start(output.file(), progress);
  bool written = true;
  if (stretched) {
    written = decode_blocks_stretched(buffers, blocks, history, *memory.slots, pool);
  } else {
    BlockGate gate;
    const std::span<std::uint8_t, kStreamBlockSize> buffer(memory.block.get(), kStreamBlockSize);
    while (written && blocks.next(buffer)) written = decode_block(buffers, buffer, gate, history);
  }
  if (written && buffers.fill() > 0) written = buffers.submit_pending(history);
  written = buffers.finish() && written;
  if (!written) buffers.history_at_failure(history);
  if (!written || !fix_header(output)) return {Failure::CantWrite, path};
  return finish_track(folder, output, track, blocks.read_failed(), data);
}

}  // namespace tavrik
