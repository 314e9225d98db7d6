#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace tavrik {

// What a replace changes in place is first saved beside the data, in
// "<data file>.tavrik-undo": every range to be overwritten, as it was, with the
// identity of the files it belongs to, and per range a checksum of the old and of
// the new bytes. The journal is whole and on the disk before the first byte
// changes and is removed once the new bytes are; a journal found by a later run
// means the run that wrote it did not finish, and its ranges are put back where
// each still holds the old or the new bytes.
constexpr const char* kUndoJournalSuffix = ".tavrik-undo";

// The journal of a data file: beside the file the path leads to, links resolved,
// so that every spelling of the path finds the same journal.
std::string undo_journal_path(const std::string& data_file_path);

// The journal tells old from new bytes by pieces that end on the file's multiples
// of this size (a page): a write stopped by a kill leaves each piece wholly old or
// wholly new, so long as each write call begins on such a multiple or is within one
// piece (see write_in_pieces).
constexpr std::uint64_t kJournalPieceSize = 4'096;

// Writes bytes at a position so that a kill leaves each piece old or new: the part
// up to the first piece boundary, then the rest from that boundary.
bool write_in_pieces(std::FILE* file, std::uint64_t position, std::span<const std::uint8_t> bytes);

// The two files a replace changes (in a disc image, both are the image).
enum class GameFile : std::uint8_t { Data = 0, Catalogue = 1 };

// A stretch of one of them about to be overwritten, with the bytes planned for it.
struct SavedRange {
  GameFile file = GameFile::Data;
  std::uint64_t position = 0;
  std::span<const std::uint8_t> planned;
};

// The open files, for reading what is saved and writing it back.
struct GameFileHandles {
  std::FILE* data = nullptr;
  std::FILE* catalogue = nullptr;
  std::FILE* of(GameFile file) const { return file == GameFile::Data ? data : catalogue; }
};

// Saves the ranges as they are in the files, under the journal's name only once
// whole and synced, the folder synced after; false (and nothing left) on failure.
bool write_undo_journal(const std::string& path, const GameFileHandles& files, std::span<const SavedRange> ranges);

enum class JournalCheck {
  Sound,     // whole, and made for these files as they are
  Broken,    // cut short or damaged: left as it is
  Foreign,   // made for other files, or the files changed since: left as it is
  CantRead,  // the journal cannot be read
};

struct JournalReport {
  JournalCheck check = JournalCheck::Sound;
  std::string problem;  // for a broken or foreign journal, what is wrong
};

// Checks the journal (its checksum, the files' identities and sizes, and that each
// range holds its old or its new bytes); only when all of that holds, writes every
// range back, syncs the files, and removes the journal. `restored` tells whether
// all of that was done; nothing is written unless every check passed.
JournalReport restore_undo_journal(const std::string& path, const GameFileHandles& files, bool& restored);

// Removes the journal once the files hold what they should, and syncs its folder.
bool remove_undo_journal(const std::string& path);

// Removes the temporary files of journals for this path that runs no longer
// running on this machine left (where a file could not be made without a name);
// returns their paths.
std::vector<std::string> remove_stale_journal_temporaries(const std::string& path);

}  // namespace tavrik
