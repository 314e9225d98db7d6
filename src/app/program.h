#pragma once

namespace tavrik {

// The whole run of the tool; returns the process exit status.
int run_tavrik(int argc, const char* const* argv);

}  // namespace tavrik
