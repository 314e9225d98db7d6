#include "app/command_line.h"

#include "platform/file_io.h"
#include "platform/paths.h"

namespace tavrik {
namespace {

// Only the option's second character counts: "/decode" is "/d"; but see replace.
bool mode_from_option(std::string_view option, RunMode& mode) {
  const char letter = option.size() > 1 ? option[1] : '\0';
  // clang-format off
  switch (letter) {
    case 'E': case 'e': mode = RunMode::Raw; return true;
    case 'D': case 'd': mode = RunMode::Decode; return true;
    case 'L': case 'l': mode = RunMode::List; return true;
    // A replace changes the game: only "-r" or "/r" itself asks for it, never a
    // longer word that happens to begin so ("-raw", "-restore").
    case 'R': case 'r':
      if (option.size() != 2) return false;
      mode = RunMode::Replace;
      return true;
    default: return false;
  }
  // clang-format on
}

// "-v" ("/v" too on Windows) after "-r".
bool is_verbose_option(std::string_view argument) {
  return argument == "-v" || (platform::kIsWindows && (argument == "/v" || argument == "/V"));
}

// A replace takes the data and the folder of WAVs, both needed, and "-v" before,
// between or after them.
ParsedCommand parse_replace(int argc, const char* const* argv) {
  ParsedCommand command;
  command.mode = RunMode::Replace;
  std::string paths[2];
  int given = 0;
  for (int i = 2; i < argc; ++i) {
    if (is_verbose_option(argv[i]) && !command.verbose) {
      command.verbose = true;
    } else if (given < 2) {
      paths[given++] = argv[i];
    } else {
      given = 3;
    }
  }
  if (given != 2) {
    command.show_usage = true;
    return command;
  }
  command.data_path = paths[0];
  command.output_folder = normalise_output_folder(paths[1]);
  return command;
}

}  // namespace

// On POSIX systems an option begins with '-', or with '/' and holds no further '/':
// otherwise an absolute path could never be given as the data file. On Windows
// either character begins one.
bool is_option(std::string_view argument) {
  if (argument.empty()) return false;
  if (argument[0] == '-') return true;
  return argument[0] == '/' && (platform::kIsWindows || argument.find('/', 1) == std::string_view::npos);
}

// Every POSIX command answers these; Windows answers --help too, while "/?" gives
// the usage text there.
bool is_version_request(std::string_view argument) { return !platform::kIsWindows && argument == "--version"; }

bool is_help_request(std::string_view argument) { return argument == "--help"; }

// On POSIX systems "a" is a folder like any other and "." keeps the header showing
// the current folder; on Windows a single character is no folder at all.
bool names_no_folder(std::string_view argument) {
  if (platform::kIsWindows) return argument.size() < 2;
  return argument.empty() || argument == ".";
}

std::string normalise_output_folder(std::string_view argument) {
  if (names_no_folder(argument)) return std::string();
  std::string folder(argument);
  if (!platform::is_separator(folder.back())) folder.push_back(platform::folder_separator());
  return folder;
}

namespace {

constexpr std::string_view kJsonOption = "--json";
constexpr std::string_view kTrackOption = "--track";
constexpr std::string_view kPipeFolder = "-";

// The grammar of the first option and the paths, as it has always been.
ParsedCommand parse_mode_and_paths(int argc, const char* const* argv) {
  ParsedCommand command;
  if (argc < 2) {
    command.show_usage = true;
    return command;
  }
  int path_index = 1;
  if (is_option(argv[1])) {
    // An option needs a data-file path after it; this is tested before the letter.
    if (argc < 3 || !mode_from_option(argv[1], command.mode)) {
      command.show_usage = true;
      return command;
    }
    if (command.mode == RunMode::Replace) return parse_replace(argc, argv);
    path_index = 2;
  }
  command.data_path = argv[path_index];
  if (argc > path_index + 1) {
    const std::string_view folder = argv[path_index + 1];
    // "-" sends a decoded track to standard output.
    if (command.mode == RunMode::Decode && folder == kPipeFolder) {
      command.to_pipe = true;
      return command;
    }
    // An option put after the data file ("TUNE_BK.DS -l") would otherwise become a
    // new folder full of tracks; an existing folder of that name is still taken.
    if (!platform::kIsWindows && folder.starts_with('-') &&
        platform::path_kind(std::string(folder)) == platform::PathKind::Nothing) {
      command.show_usage = true;
      return command;
    }
    command.output_folder = normalise_output_folder(folder);
  }
  return command;
}

}  // namespace

ParsedCommand parse_command_line(int argc, const char* const* argv) {
  // The long options first, wherever they stand; an unknown one is a usage error.
  std::vector<const char*> rest;
  std::vector<std::string> selections;
  bool json = false;
  bool unknown = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (i == 0 || !argument.starts_with("--")) {
      rest.push_back(argv[i]);
    } else if (argument == kJsonOption) {
      json = true;
    } else if (argument == kTrackOption && i + 1 < argc) {
      selections.emplace_back(argv[++i]);
    } else if (argument.starts_with(kTrackOption) && argument.size() > kTrackOption.size() &&
               argument[kTrackOption.size()] == '=') {
      selections.emplace_back(argument.substr(kTrackOption.size() + 1));
    } else {
      unknown = true;
    }
  }
  // Alone, --json lists.
  if (json && rest.size() > 1 && !is_option(rest[1])) rest.insert(rest.begin() + 1, "-l");
  ParsedCommand command = parse_mode_and_paths(static_cast<int>(rest.size()), rest.data());
  command.json = json;
  command.selections = std::move(selections);
  // JSON is a listing; a replace chooses its tracks by its WAVs.
  if (unknown || (json && command.mode != RunMode::List) ||
      (command.mode == RunMode::Replace && !command.selections.empty())) {
    command.show_usage = true;
  }
  return command;
}

}  // namespace tavrik
