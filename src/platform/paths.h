#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrik::platform {

// Which bytes separate folders: the system's own rule for where a name's folder
// part ends and which folders are made ('\\' alone on Windows, either on POSIX
// systems, where catalogue names carry '\\'), or every byte that some system takes
// as a separator, which is what a track name must not use to climb out.
enum class Separators { System, Any };

// True when the byte separates folders under the given rule.
bool is_separator(char c, Separators which = Separators::System);

// The separator appended to an output folder that does not end in one.
char folder_separator();

// Position just past the last separator of the path, or 0 when it has none.
std::size_t folder_part_length(std::string_view path);

// True on Windows, whose conventions the tool follows there.
#ifdef _WIN32
inline constexpr bool kIsWindows = true;
#else
inline constexpr bool kIsWindows = false;
#endif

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

// True when a name of the path (between separators) is longer than the file
// system takes one: 255 bytes on POSIX systems, 255 UTF-16 units on Windows.
bool has_name_too_long(std::string_view path);

// A name's length as the file system counts it: bytes, or UTF-16 units on Windows.
std::size_t system_name_length(std::string_view name);

}  // namespace tavrik::platform
