#include "replace/replace_apply.h"

#include <cstring>
#include <memory>
#include <new>

#include "decoding/track_blocks.h"
#include "decoding/track_decode.h"
#include "platform/file_io.h"
#include "platform/interrupt.h"

namespace tavrik {
namespace {

using Block = std::span<std::uint8_t, kStreamBlockSize>;

GameFileHandles handles_of(const GameFiles& game) {
  return {game.data_file.get(), game.catalogue_file ? game.catalogue_file.get() : game.data_file.get()};
}

// Reads each rewritten track back as -d reads it and compares its PCM with that of
// the bytes the encoder chose, pair for pair, and its end history with theirs.
bool read_back(const DataFile& data, const ReplacePlan& plan, Block block, Block planned) {
  for (const PlannedTrack& replaced : plan.tracks) {
    if (replaced.fate != TrackFate::Rewritten) continue;
    Track track = replaced.track;
    track.size = replaced.rewrite.size;
    TrackBlocks blocks(data, track);
    std::uint64_t from = 0;
    const auto next = [&](Block read, Block chosen) {
      if (!blocks.next(read)) return false;
      const std::size_t inside = static_cast<std::size_t>(std::min<std::uint64_t>(kStreamBlockSize, track.size - from));
      std::memcpy(chosen.data(), replaced.rewrite.bytes.get() + from, inside);
      // Past the new size, the bytes as they stand in the archive now.
      std::memcpy(chosen.data() + inside, read.data() + inside, kStreamBlockSize - inside);
      from += kStreamBlockSize;
      return true;
    };
    DecoderHistory history = replaced.start;
    DecoderHistory planned_history = replaced.start;
    std::uint64_t pairs = 0;
    if (!decode_in_step(block, planned, next, history, planned_history, pairs) || blocks.read_failed() ||
        pairs != replaced.pairs || history != replaced.rewrite.end) {
      return false;
    }
  }
  return true;
}

// Writes the planned bytes range after range, stopping at an interrupt.
bool write_ranges(const GameFileHandles& files, const ReplacePlan& plan) {
  for (const SavedRange& range : plan.ranges) {
    if (platform::interrupt_noted() != 0) return false;
    if (!write_in_pieces(files.of(range.file), range.position, range.planned)) return false;
  }
  return platform::sync_file(files.data) && platform::sync_file(files.catalogue);
}

}  // namespace

ApplyResult apply_replace(const GameFiles& game, const ReplacePlan& plan, const std::string& journal) {
  ApplyResult result;
  const GameFileHandles files = handles_of(game);
  platform::hold_interrupts();
  const auto undo = [&](ApplyEnd end) {
    result.end = end;
    restore_undo_journal(journal, files, result.restored);
    result.interrupt = platform::interrupt_noted();
    return result;
  };
  if (!write_undo_journal(journal, files, plan.ranges)) {
    result.end = ApplyEnd::NoJournal;
    result.restored = true;
    result.interrupt = platform::interrupt_noted();
    return result;
  }
  if (platform::interrupt_noted() != 0) return undo(ApplyEnd::Interrupted);
  if (!write_ranges(files, plan))
    return undo(platform::interrupt_noted() != 0 ? ApplyEnd::Interrupted : ApplyEnd::WriteFailed);
  const std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow) std::uint8_t[2 * kStreamBlockSize]);
  const DataFile data{game.data, game.data_path};
  if (!memory || !read_back(data, plan, Block(memory.get(), kStreamBlockSize),
                            Block(memory.get() + kStreamBlockSize, kStreamBlockSize))) {
    return undo(ApplyEnd::ReadBackFailed);
  }
  if (platform::interrupt_noted() != 0) return undo(ApplyEnd::Interrupted);
  if (!remove_undo_journal(journal)) return undo(ApplyEnd::JournalKept);
  result.interrupt = platform::interrupt_noted();
  return result;
}

}  // namespace tavrik
