#pragma once

#include <string>

#include "catalogue/game_files.h"
#include "replace/replace_plan.h"

namespace tavrik {

// How applying a plan ended.
enum class ApplyEnd {
  Done,            // the new bytes are in the game, read back, and the journal is gone
  NoJournal,       // the journal could not be written: nothing changed
  WriteFailed,     // a write or sync failed
  ReadBackFailed,  // the music read back is not what was planned
  JournalKept,     // the journal could not be removed
  Interrupted,     // an interrupt stopped the writing
};

struct ApplyResult {
  ApplyEnd end = ApplyEnd::Done;
  // After a failure or an interrupt: whether the journal put every byte back (and
  // is gone); otherwise it stays for the next run.
  bool restored = false;
  int interrupt = 0;  // the interrupt noted, if any
};

// Applies the plan under the exclusive lock the caller holds: the journal written
// and synced, every range written and synced, each rewritten track read back as -d
// reads it, the journal removed. Interrupts are held the while: one stops the
// writing at the next range. Whatever fails or is interrupted is undone from the
// journal.
ApplyResult apply_replace(const GameFiles& game, const ReplacePlan& plan, const std::string& journal);

}  // namespace tavrik
