#pragma once

#include <cstdio>

namespace tavrik {

// Prints like printf to the tool's console and returns the number of bytes printed.
// A terminal sees each print at once; redirected output is buffered until exit.
int print(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Writes bytes to the console unchanged and returns their count.
int print_bytes(const char* bytes, std::size_t count);

// Sends console output to another stream (tests capture it); null restores stdout.
void redirect_console(std::FILE* stream);

}  // namespace tavrik
