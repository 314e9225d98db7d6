#include "app/entry.h"

#include <string>

#include "app/command_line.h"
#include "app/usage.h"
#include "app/walk.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "util/console.h"

namespace tavrik {

void change_to_program_folder() {
  std::string path;
  if (!platform::executable_path(path)) return;
  const std::size_t folder_length = platform::folder_part_length(path);
  if (folder_length == 0) return;
  platform::set_current_folder(path.substr(0, folder_length));
}

int run_tavrik(int argc, const char* const* argv) {
  print("Kestralune ver.0.2 by Mirobe.\n\n");
  change_to_program_folder();
  const ParsedCommand command = parse_command_line(argc, argv);
  if (command.show_usage) return print_usage();
  return run_catalogue(command.data_path, command.output_folder, command.mode);
}

}  // namespace tavrik
