#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrik::platform {

// True when the byte separates folders in a path on this system.
bool is_separator(char c);

// The separator appended to an output folder that does not end in one.
char folder_separator();

// Position just past the last separator of the path, or 0 when it has none.
std::size_t folder_part_length(std::string_view path);

// True when a first argument is to be read as a mode option rather than a path.
bool is_option(std::string_view argument);

// True when the first argument asks for the tool's version ("--version" on POSIX
// systems, where every command answers it; never on Windows).
bool is_version_request(std::string_view argument);

// True when the first argument asks for the help text ("--help" on POSIX systems;
// never on Windows, where "/?" gives the usage text).
bool is_help_request(std::string_view argument);

// True when an output-folder argument names no folder, so that files go to the
// current one: an empty argument or "." on POSIX, where relative paths start from
// the current folder; any argument under two characters on Windows.
bool names_no_folder(std::string_view argument);

// The path as the operating system is to see it (catalogue names carry backslashes).
std::string native_path(std::string_view path);

// A track name of the catalogue as path text. The catalogue holds bytes in the
// ANSI code page of the game's system: POSIX paths are bytes and take them as they
// are; on Windows, where the tool's paths are UTF-8, they are converted. False when
// the code page has no character for them.
bool path_text_from_name(std::string_view name, std::string& text);

// A path as the console prints it: the bytes on POSIX; on Windows the ANSI code
// page's, with '?' for a character it lacks, as the system's own ANSI calls show it.
std::string console_text(std::string_view path);

// The path in a form where two spellings of one file compare equal as far as the
// text tells (separators; letter case on Windows).
std::string comparable_path(std::string_view path);

}  // namespace tavrik::platform
