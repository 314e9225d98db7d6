#pragma once

#include <string>
#include <string_view>

#include "app/run_mode.h"

namespace tavrik {

// What the command line asks for: the usage text, or a walk with these settings.
struct ParsedCommand {
  bool show_usage = false;
  RunMode mode = RunMode::Interleave;
  std::string data_path;
  std::string output_folder;
};

// Reads the arguments (argument 0 is the program); only argument 1 may be an option.
ParsedCommand parse_command_line(int argc, const char* const* argv);

// Empty for an argument that names no folder (the current one); otherwise the
// argument ending in a separator.
std::string normalise_output_folder(std::string_view argument);

}  // namespace tavrik
