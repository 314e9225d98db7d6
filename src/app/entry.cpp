#include "app/entry.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "app/usage.h"
#include "app/walk.h"
#include "platform/interrupt.h"
#include "platform/program_folder.h"
#include "util/console.h"

namespace tavrik {

int run_tavrik(int argc, const char* const* argv) {
  platform::remove_output_on_interrupt();
  print("Kestralune ver.0.2 by Mirobe.\n\n");
  platform::settle_start_folder();
  const ParsedCommand command = parse_command_line(argc, argv);
  int status =
      command.show_usage ? print_usage() : run_catalogue(command.data_path, command.output_folder, command.mode);
  // A console that could not be written to (a full disk under a log, /dev/full) is
  // a failed run: the listing may have been all the user asked for.
  int error_number = 0;
  if (!console_intact(error_number)) {
    std::fprintf(stderr, "error : can't write standard output. (%s)\n", std::strerror(error_number));
    if (status == 0) status = 1;
  }
  return status;
}

}  // namespace tavrik
