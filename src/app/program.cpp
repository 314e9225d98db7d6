#include "app/program.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/allocation.h"
#include "app/command_line.h"
#include "app/help.h"
#include "app/replace_run.h"
#include "app/track_selection.h"
#include "app/usage.h"
#include "app/walk.h"
#include "platform/interrupt.h"
#include "platform/program_folder.h"
#include "platform/terminal.h"
#include "util/console.h"

namespace tavrik {

namespace {

// A console that could not be written to (a full disk under a log, /dev/full) is a
// failed run: the listing may have been all the user asked for.
int checked_console(int status) {
  int error_number = 0;
  if (console_intact(error_number)) return status;
  std::fprintf(stderr, "error : can't write standard output. (%s)\n", std::strerror(error_number));
  return status == 0 ? 1 : status;
}

}  // namespace

int run_tavrik(int argc, const char* const* argv) {
  answer_failed_allocations();
  if (argc > 1 && is_version_request(argv[1])) {
    print("tavrik %s\n", TAVRIK_VERSION);
    return checked_console(0);
  }
  if (argc == 2 && is_help_request(argv[1])) return checked_console(print_help());
  platform::remove_output_on_interrupt();
  platform::fail_writes_past_size_limit();
  platform::settle_start_folder();
  const ParsedCommand command = parse_command_line(argc, argv);
  // A WAV on standard output leaves the console's lines to standard error; a JSON
  // document is all that standard output holds.
  if (command.to_pipe && !command.show_usage) {
    redirect_console(stderr);
    platform::binary_standard_output();
  }
  if (!command.json || command.show_usage) print("Kestralune ver.0.2 by Mirobe.\n\n");
  if (command.show_usage) {
    const int status = print_usage();
    // The usage text is in Japanese; standard output keeps it alone.
    std::fputs("For help in English: tavrik --help\n", stderr);
    return checked_console(status);
  }
  // A WAV's bytes are never poured onto a terminal.
  if (command.to_pipe && platform::stdout_is_terminal()) {
    print("error : standard output is a terminal.\n");
    return checked_console(1);
  }
  if (command.mode == RunMode::Replace) {
    return checked_console(run_replace(command.data_path, command.output_folder, command.verbose));
  }
  WalkSettings settings;
  settings.mode = command.mode;
  settings.output_folder = command.output_folder;
  settings.selection = TrackSelection(command.selections);
  settings.json = command.json;
  settings.to_pipe = command.to_pipe;
  return checked_console(run_catalogue(command.data_path, settings));
}

}  // namespace tavrik
