#pragma once

namespace tavrik {

// Makes the executable's folder current so relative paths resolve against it; silent on failure.
void change_to_program_folder();

// The whole run of the tool; returns the process exit status.
int run_tavrik(int argc, const char* const* argv);

}  // namespace tavrik
