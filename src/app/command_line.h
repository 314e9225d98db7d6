#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/run_mode.h"

namespace tavrik {

// What the command line asks for: the usage text, or a walk with these settings.
struct ParsedCommand {
  bool show_usage = false;
  RunMode mode = RunMode::Interleave;
  std::string data_path;
  std::string output_folder;            // for a replace, the folder of WAVs
  bool verbose = false;                 // a replace tells each track's signal-to-noise ratio
  bool json = false;                    // the listing as one JSON document
  std::vector<std::string> selections;  // --track: the tracks chosen, none for all
  bool to_pipe = false;                 // -d's one WAV to standard output (the folder "-")
};

// Reads the arguments (argument 0 is the program). "--json" and "--track SEL" may
// stand anywhere; of the others only the first may be an option, but for a
// replace's "-v", anywhere after it.
ParsedCommand parse_command_line(int argc, const char* const* argv);

// True when a first argument is to be read as a mode option rather than a path.
bool is_option(std::string_view argument);

// True when the first argument asks for the tool's version ("--version"; never on
// Windows).
bool is_version_request(std::string_view argument);

// True when the first argument asks for the help text ("--help", on every system).
bool is_help_request(std::string_view argument);

// True when an output-folder argument names no folder, so that files go to the
// current one: an empty argument or "." on POSIX, where relative paths start from
// the current folder; any argument under two characters on Windows.
bool names_no_folder(std::string_view argument);

// Empty for an argument that names no folder (the current one); otherwise the
// argument ending in a separator.
std::string normalise_output_folder(std::string_view argument);

}  // namespace tavrik
