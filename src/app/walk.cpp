#include "app/walk.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "app/json_listing.h"
#include "app/track_report.h"
#include "catalogue/catalogue.h"
#include "catalogue/game_files.h"
#include "decoding/track_history.h"
#include "output/output_folder.h"
#include "platform/file_io.h"
#include "platform/program_folder.h"
#include "replace/undo_journal.h"
#include "stream/wav_format.h"
#include "util/console.h"
#include "util/format_grouped.h"
#include "writers/writers.h"

namespace tavrik {
namespace {

constexpr const char* kThreadsVariable = "TAVRIK_THREADS";

// The console texts are the tool's own, spelling included ("decodeing"): scripts
// that read them rely on every byte.
constexpr const char* kRuleLine = "------------------------------ ----------- ----------\n";

void print_header(RunMode mode, const std::string& output_folder) {
  if (mode == RunMode::List) {
    print("%-30s %11s %10s\n", "FileName", "Size", "Address");
    print("%s", kRuleLine);
    return;
  }
  // Without an output folder the header shows where the files go: the current
  // directory (on Windows, the program's own, which start-up made current).
  std::string current;
  std::string shown = output_folder;
  if (output_folder.empty()) shown = platform::current_folder(current) ? current : ".";
  print(mode == RunMode::Decode ? "decode to %s\n" : "extract to %s\n", printable_path(shown).c_str());
}

void print_footer(std::uint32_t count, std::uint64_t total) {
  print("%s", kRuleLine);
  print("Total %s Files %s Bytes\n", format_grouped(count).c_str(),
        format_grouped(static_cast<std::int64_t>(total)).c_str());
}

// What a run keeps from track to track besides the output folder: the decoder's
// history (each track's WAV goes on from where the track before ended) and the
// kernel's copy, which a refusal turns off for the rest of the run.
struct RunState {
  DecoderHistory history;
  platform::KernelCopier& copier;
  DecodePool* pool;  // when decoding
  WavWorkspace wav;
};

// Announces the track, hands it to the mode's writer with a dot for each write
// unit, and prints its failure: the track's console line, but for its end.
bool handle_track(RunMode mode, const DataFile& data, const Track& track, OutputFolder& folder, RunState& run) {
  const std::string shown_name = printable(track.name);
  const char* name = shown_name.c_str();
  if (mode == RunMode::List) {
    print("%-30s %11s 0x%08X", name, format_grouped(track.size).c_str(), static_cast<unsigned>(track.data_offset));
    return true;
  }
  // A dot for each write unit that reached the output.
  const Progress dot = [] { print("."); };
  TrackResult result;
  switch (mode) {
    case RunMode::Interleave:
      print("extracting %s (%s bytes)", name, format_grouped(track.size).c_str());
      result = extract_interleaved(data, track, folder, dot);
      break;
    case RunMode::Raw:
      print("extracting %s (%s bytes)", name, format_grouped(track.size).c_str());
      result = extract_raw(data, track, folder, run.copier, dot);
      break;
    case RunMode::Decode:
      print("decodeing %s (%s bytes)", name,
            format_grouped(static_cast<std::int64_t>(expected_wav_size(track.size))).c_str());
      result = decode_to_wav(data, track, folder, run.history, *run.pool, run.wav, dot);
      break;
    case RunMode::List:
    case RunMode::Replace: break;
  }
  if (!result.written()) print_track_failure(mode, result);
  return result.written();
}

// The catalogue's tracks in order, up to its end or to a broken entry.
struct Catalogue {
  std::vector<Track> tracks;
  bool broken = false;
};

Catalogue read_catalogue(const ByteSource& bytes) {
  Catalogue catalogue;
  for (int i = 0; i < kCatalogueCapacity; ++i) {
    CatalogueEntry entry;
    Track track;
    const TableSlot slot = read_table_slot(bytes, i, entry, track.name);
    if (slot == TableSlot::End) break;
    if (slot == TableSlot::Broken) {
      catalogue.broken = true;
      break;
    }
    track.data_offset = entry.data_offset;
    track.size = entry.size;
    catalogue.tracks.push_back(std::move(track));
  }
  return catalogue;
}

// Standard output takes one track's WAV: exactly one must be chosen.
int decode_to_standard_output(const DataFile& data, const Catalogue& catalogue, const TrackSelection& selection) {
  std::size_t chosen = catalogue.tracks.size();
  int count = 0;
  for (std::size_t i = 0; i < catalogue.tracks.size(); ++i) {
    if (!selection.chooses(static_cast<int>(i) + 1, printable(catalogue.tracks[i].name))) continue;
    chosen = i;
    ++count;
  }
  if (count != 1) {
    print("error : a WAV to standard output (-) is one track: choose it with --track. (%d chosen)\n", count);
    return 1;
  }
  const std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow) std::uint8_t[kStreamBlockSize]);
  if (!memory) {
    print("error : can't allocate memory. (%s bytes)\n", std::to_string(kStreamBlockSize).c_str());
    return 1;
  }
  const std::span<std::uint8_t, kStreamBlockSize> block(memory.get(), kStreamBlockSize);
  const Track& track = catalogue.tracks[chosen];
  DecoderHistory history = history_before(data, catalogue.tracks, refused_wav_names(catalogue.tracks), chosen, block);
  print("decodeing %s (%s bytes)", printable(track.name).c_str(),
        format_grouped(static_cast<std::int64_t>(expected_wav_size(track.size))).c_str());
  const TrackResult result = decode_to_stream(data, track, history, stdout, block, [] { print("."); });
  if (!result.written()) print_track_failure(RunMode::Decode, result);
  print("\n");
  return result.written() ? 0 : 1;
}

// The run: the inputs opened, the header, every chosen track, the footer and the status.
int walk(const std::string& data_argument, const WalkSettings& settings, platform::KernelCopier& copier,
         DecodePool* pool) {
  const RunMode mode = settings.mode;
  const std::string& output_folder = settings.output_folder;
  const std::string too_large = settings.selection.too_large();
  if (!too_large.empty()) {
    const std::string line = "error : --track number too large. (" + printable(too_large) + ")";
    if (settings.json) return print_json_failure({line}, 1);
    print("%s\n", line.c_str());
    return 1;
  }
  GameFiles game;
  std::vector<std::string> opening_lines;
  const int opening_status =
      open_inputs(data_argument, GameAccess::Read, game, settings.json ? &opening_lines : nullptr);
  if (settings.json && opening_status >= 0) return print_json_failure(opening_lines, opening_status);
  if (opening_status >= 0) return opening_status;
  const std::string& data_path = game.data_path;
  DataFile data{game.data, data_path};
  const Catalogue catalogue = read_catalogue(game.catalogue);
  const TrackSelection& selection = settings.selection;
  if (settings.json) return print_json_listing(game, catalogue.tracks, catalogue.broken, selection, opening_lines);
  if (settings.to_pipe) {
    if (catalogue.broken) {
      print("error : file header broken. (%s)\n", printable_path(game.catalogue_path).c_str());
      return 1;
    }
    return decode_to_standard_output(data, catalogue, selection);
  }

  print_header(mode, output_folder);
  // A missing output folder is made once, before any track, rather than failing
  // every track in turn.
  if (mode != RunMode::List && !output_folder.empty() && !make_output_folder(output_folder)) {
    print("error : can't create folder. (%s)\n", printable_path(output_folder).c_str());
    return 1;
  }

  bool failed = false;
  std::uint32_t count = 0;
  std::uint64_t listed_total = 0;
  std::uint64_t listed_end = 0;  // where the last-ending listed track ends
  RunState run{{}, copier, pool, {}};
  OutputFolder folder(output_folder, data.bytes.file(), game.catalogue.file());
  std::unique_ptr<std::uint8_t[]> history_block;  // for finding a chosen track's history
  std::size_t decoded_next = 0;                   // the track whose history the run holds
  // The tracks a whole -d refuses by name: they leave the history as it was.
  const std::vector<bool> skipped = mode == RunMode::Decode ? refused_wav_names(catalogue.tracks) : std::vector<bool>{};
  for (std::size_t i = 0; i < catalogue.tracks.size(); ++i) {
    const Track& track = catalogue.tracks[i];
    if (!selection.chooses(static_cast<int>(i) + 1, printable(track.name))) continue;
    // A chosen track after tracks not decoded starts from the history -d would have there.
    if (mode == RunMode::Decode && decoded_next != i) {
      if (!history_block) history_block.reset(new (std::nothrow) std::uint8_t[kStreamBlockSize]);
      if (!history_block) {
        print("error : can't allocate memory. (%s bytes)\n", std::to_string(kStreamBlockSize).c_str());
        return 1;
      }
      run.history = history_before(data, catalogue.tracks, skipped, i,
                                   std::span<std::uint8_t, kStreamBlockSize>(history_block.get(), kStreamBlockSize));
    }
    decoded_next = i + 1;
    const DecoderHistory before = run.history;
    if (!handle_track(mode, data, track, folder, run)) failed = true;
    // Even where this run, choosing it without the track that took its name, wrote it.
    if (mode == RunMode::Decode && skipped[i]) run.history = before;
    if (mode == RunMode::List) {
      listed_total += track.size;
      listed_end = std::max(listed_end, std::uint64_t{track.data_offset} + track.size);
    }
    ++count;
    print("\n");
  }
  if (catalogue.broken) {
    print("error : file header broken. (%s)\n", printable_path(game.catalogue_path).c_str());
    failed = true;
  }

  if (mode == RunMode::List) {
    print_footer(count, listed_total);
    // A short dump (a bad rip) shows in the listing, as the other modes would find it.
    const std::int64_t data_size = data.bytes.size();
    if (data_size >= 0 && listed_end > static_cast<std::uint64_t>(data_size)) {
      print("error : can't read file. (%s)\n", printable_path(data_path).c_str());
      failed = true;
    }
  }
  if (!selection.chooses_all() && count == 0 && !catalogue.broken) {
    print("%s\n", chose_no_track(catalogue.tracks.size()).c_str());
    failed = true;
  }
  // Even a read-only file can fail to close (a network file system reports late
  // errors there); the status then says the run did not end cleanly. In an image
  // the catalogue shares the image's file.
  game.data_file.reset();
  const bool catalogue_closed = !game.catalogue_file || std::fclose(game.catalogue_file.release()) == 0;
  return failed || !catalogue_closed ? 1 : 0;
}

// A line of the opening: printed, or kept for a JSON document. Returns its bytes.
int say(std::vector<std::string>* lines, const std::string& line) {
  if (lines == nullptr) return print("%s\n", line.c_str());
  lines->push_back(line);
  return static_cast<int>(line.size() + 1);
}

// Takes a lock of the kind on the game's files (the catalogue too where it is a
// file of its own); the refusal's line when another run holds them.
std::string lock_game(std::FILE* data, std::FILE* catalogue, platform::LockKind kind, const std::string& shown) {
  platform::LockOutcome outcome = platform::lock_file(data, kind);
  if (outcome == platform::LockOutcome::Taken && catalogue != nullptr && catalogue != data) {
    outcome = platform::lock_file(catalogue, kind);
  }
  switch (outcome) {
    case platform::LockOutcome::Taken: return {};
    case platform::LockOutcome::HeldByWriter:
      return "error : the game is being changed by another run. (" + shown + ")";
    case platform::LockOutcome::HeldByReaders: return "error : the game is being read by another run. (" + shown + ")";
  }
  return {};
}

// Puts back what an unfinished replace changed, from the journal beside the data,
// with the files opened for writing and locked against every other run only for
// that. -1 when it is done; otherwise the run's status, its error line said.
int restore_unfinished_replace(const std::string& data_file_path, const std::string& catalogue_file_path,
                               const std::string& journal, std::vector<std::string>* lines) {
  const std::string shown = printable_path(journal);
  const platform::FileHandle data = platform::open_for_updating(data_file_path);
  platform::FileHandle own_catalogue;
  std::FILE* catalogue = data.get();
  if (catalogue_file_path != data_file_path) {
    own_catalogue = platform::open_for_updating(catalogue_file_path);
    catalogue = own_catalogue.get();
  }
  if (!data || !catalogue) {
    say(lines, "error : can't restore the game's files from the undo journal: they can't be opened for writing. (" +
                   shown + ")");
    return 1;
  }
  const std::string held =
      lock_game(data.get(), catalogue, platform::LockKind::Exclusive, printable_path(data_file_path));
  if (!held.empty()) {
    say(lines, held);
    return 1;
  }
  bool restored = false;
  const JournalReport report = restore_undo_journal(journal, {data.get(), catalogue}, restored);
  if (report.check == JournalCheck::Broken) {
    say(lines, "error : undo journal broken (" + report.problem + "): nothing read or written. (" + shown + ")");
    return 1;
  }
  if (report.check == JournalCheck::Foreign) {
    say(lines, "error : the undo journal does not belong to the game as it is (" + report.problem +
                   "): nothing read or written. (" + shown + ")");
    return 1;
  }
  if (!restored) {
    say(lines, "error : can't restore the game's files from the undo journal. (" + shown + ")");
    return 1;
  }
  say(lines, "restored the game's files as they were before an unfinished replace. (" + shown + ")");
  return -1;
}

// Refuses what the opening found, with its line; the run's status.
int refuse_opening(const GameOpening& opening, GameAccess access, std::vector<std::string>* lines) {
  const std::string shown = printable_path(opening.path);
  if (opening.failure == GameFailure::CantOpen && platform::path_kind(opening.path) == platform::PathKind::Special) {
    say(lines, "error : not a regular file. (" + shown + ")");
    return 1;
  }
  // A game that can be read but not written (read-only, or on a disc) is no missing file.
  if (opening.failure == GameFailure::CantOpen && access == GameAccess::Update &&
      platform::open_for_reading(opening.path)) {
    say(lines, "error : can't open file for writing. (" + shown + ")");
    return 1;
  }
  if (opening.failure == GameFailure::CantOpen) return say(lines, "error : can't open file. (" + shown + ")");
  say(lines, "error : " + opening.message + " (" + shown + ")");
  return 1;
}

}  // namespace

int open_inputs(const std::string& data_argument, GameAccess access, GameFiles& game, std::vector<std::string>* lines) {
  // At most twice: a second time after a journal was restored.
  for (int attempt = 0;; ++attempt) {
    const GameOpening opening = open_game(data_argument, game, access);
    if (opening.failure != GameFailure::None) {
      // Nothing of the run stays open once it has failed, even while the line is said.
      game = GameFiles{};
      return refuse_opening(opening, access, lines);
    }
    // Held from here to the run's end: no replace changes the game while it is read,
    // and one replace at a time changes it.
    const std::string held =
        lock_game(game.data_file.get(), game.catalogue_file.get(),
                  access == GameAccess::Update ? platform::LockKind::Exclusive : platform::LockKind::Shared,
                  printable_path(game.data_file_path));
    if (!held.empty()) {
      game = GameFiles{};
      say(lines, held);
      return 1;
    }
    const std::string journal = undo_journal_path(game.data_file_path);
    for (const std::string& stale : remove_stale_journal_temporaries(journal)) {
      say(lines, "removed an undo journal's temporary file that a stopped run left. (" + printable_path(stale) + ")");
    }
    const platform::PathKind journal_kind = platform::path_kind(journal);
    if (journal_kind == platform::PathKind::Special || journal_kind == platform::PathKind::Folder) {
      game = GameFiles{};
      say(lines, "error : not a regular file. (" + printable_path(journal) + ")");
      return 1;
    }
    if (journal_kind != platform::PathKind::Nothing) {
      if (attempt > 0) {
        game = GameFiles{};
        say(lines, "error : the game is being changed by another run. (" + printable_path(journal) + ")");
        return 1;
      }
      // Restored under a lock of its own; what was read before it may change.
      const std::string data_file_path = game.data_file_path;
      const std::string catalogue_file_path = game.catalogue_file_path;
      game = GameFiles{};
      const int restoring = restore_unfinished_replace(data_file_path, catalogue_file_path, journal, lines);
      if (restoring >= 0) return restoring;
      continue;
    }
    break;
  }
  // The executable read as the archive would give tracks of noise, and a listing
  // that blames the dump: refused before anything is written.
  if (game.data.same_bytes(game.catalogue)) {
    say(lines, "error : the data file is the catalogue. (" + printable_path(game.data_path) + ")");
    game = GameFiles{};
    return 1;
  }
  return -1;
}

int run_catalogue(const std::string& data_path, const WalkSettings& settings) {
  platform::KernelCopier copier;
  // Only decoding has work for threads.
  if (settings.mode != RunMode::Decode || settings.to_pipe) return walk(data_path, settings, copier, nullptr);
  const char* setting = std::getenv(kThreadsVariable);
  // A setting that asks for nothing sound is said once, beside the console's lines.
  if (setting != nullptr && *setting != '\0' && threads_from_setting(setting) == 0) {
    std::fprintf(stderr, "warning : %s=%s is not a whole number from 1 to %u; decoding on one thread a processor.\n",
                 kThreadsVariable, printable(setting).c_str(), kMostThreads);
  }
  DecodePool pool(decode_threads(setting));
  return walk(data_path, settings, copier, &pool);
}

int run_catalogue(const std::string& data_path, const std::string& output_folder, RunMode mode) {
  return run_catalogue(data_path, WalkSettings{mode, output_folder, {}, false, false});
}

int run_catalogue(const std::string& data_path, const std::string& output_folder, RunMode mode,
                  platform::KernelCopier& copier, DecodePool& pool) {
  return walk(data_path, WalkSettings{mode, output_folder, {}, false, false}, copier, &pool);
}

}  // namespace tavrik
