#pragma once

namespace tavrik {

// Prints the help text that "--help" asks for on POSIX systems; returns 0.
int print_help();

}  // namespace tavrik
