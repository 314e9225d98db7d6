#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tavrik {

// Prints like printf to the tool's console and returns the number of bytes printed.
// A terminal sees each print at once; redirected output at every line end, so a
// log shows each track as it ends and a killed run leaves what it had said.
int print(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Writes bytes to the console unchanged and returns their count.
int print_bytes(const char* bytes, std::size_t count);

// Sends console output to another stream (tests capture it); null restores stdout.
void redirect_console(std::FILE* stream);

// The text with each control byte (below 0x20, and 0x7F) shown as '?': names come
// from a disc image, and such bytes would drive the terminal.
std::string printable(std::string_view text);

// A path of the tool's (UTF-8 text on Windows) as the console shows it: in the
// console's code page there, and with control bytes as '?'.
std::string printable_path(std::string_view path);

// Flushes the console. False when any write to it failed during the run, with the
// system's error number of the first failure.
bool console_intact(int& error_number);

}  // namespace tavrik
