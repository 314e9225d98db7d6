#pragma once

namespace tavrik {

// Prints the six usage lines; returns the byte count of the last one (26).
int print_usage();

}  // namespace tavrik
