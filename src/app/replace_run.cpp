#include "app/replace_run.h"

#include "app/walk.h"
#include "catalogue/game_files.h"
#include "platform/file_io.h"
#include "platform/folder_names.h"
#include "platform/interrupt.h"
#include "platform/program_folder.h"
#include "replace/replace_apply.h"
#include "replace/replace_plan.h"
#include "util/console.h"

namespace tavrik {
namespace {

// What an apply that did not finish says: its failure, and what became of the
// game's files (put back from the journal, or the journal left for the next run).
void say_failure(const ApplyResult& result, const std::string& what, const std::string& shown,
                 const std::string& shown_journal) {
  if (result.restored) {
    print("error : %s: the game's files are as they were. (%s)\n", what.c_str(), shown.c_str());
    return;
  }
  print("error : %s, and the game's files could not be put back: the next run will, from the undo journal. (%s)\n",
        what.c_str(), shown_journal.c_str());
}

}  // namespace

int run_replace(const std::string& data_argument, const std::string& wav_folder, bool verbose) {
  GameFiles game;
  const int opening_status = open_inputs(data_argument, GameAccess::Update, game);
  if (opening_status >= 0) return opening_status;
  std::uint64_t position = 0;
  std::uint64_t available = 0;
  if (!game.data.run_at(0, position, available)) {
    print("error : raw-sector disc image: music goes back only into a plain one (2,048-byte sectors). (%s)\n",
          printable_path(game.data_file_path).c_str());
    return 1;
  }
  std::string current;
  const std::string shown_folder =
      wav_folder.empty() ? (platform::current_folder(current) ? current : ".") : wav_folder;
  print("replace from %s\n", printable_path(shown_folder).c_str());
  if (!wav_folder.empty() && !platform::is_folder(wav_folder)) {
    print("error : can't open folder. (%s)\n", printable_path(wav_folder).c_str());
    return 1;
  }
  ReplacePlan plan;
  const Say say = [](const std::string& text) { print("%s", text.c_str()); };
  if (!plan_replace(game, wav_folder, verbose, say, plan)) return 1;
  if (plan.ranges.empty()) return 0;

  const std::string journal = undo_journal_path(game.data_file_path);
  const std::string shown_journal = printable_path(journal);
  const ApplyResult result = apply_replace(game, plan, journal);
  int status = 0;
  switch (result.end) {
    case ApplyEnd::Done: break;
    case ApplyEnd::NoJournal:
      if (result.interrupt == 0)
        print("error : can't write the undo journal: nothing changed. (%s)\n", shown_journal.c_str());
      status = 1;
      break;
    case ApplyEnd::WriteFailed:
      say_failure(result, "can't write file", printable_path(game.data_file_path), shown_journal);
      status = 1;
      break;
    case ApplyEnd::ReadBackFailed:
      say_failure(result, "the music read back is not what was written", printable_path(game.data_path), shown_journal);
      status = 1;
      break;
    case ApplyEnd::JournalKept:
      say_failure(result, "can't remove the undo journal", shown_journal, shown_journal);
      status = 1;
      break;
    case ApplyEnd::Interrupted: break;
  }
  if (result.interrupt != 0 && result.end != ApplyEnd::Done) {
    if (result.restored) {
      print("interrupted: the game's files are as they were.\n");
    } else {
      print("interrupted: the game's files could not be put back: the next run will, from the undo journal. (%s)\n",
            shown_journal.c_str());
    }
  }
  // An interrupt noted while the files were written ends the run now, as it would
  // have ended it; the game's files are whole either way.
  platform::release_interrupts();
  return status;
}

}  // namespace tavrik
