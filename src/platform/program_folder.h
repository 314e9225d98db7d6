#pragma once

#include <string>

namespace tavrik::platform {

// Makes the folder that relative paths are taken from, before anything is opened.
// On Windows it is the program's own folder, as a program started from Explorer
// expects to find its files beside it; on POSIX it is where the user stands, and
// nothing changes. Silent on failure.
void settle_start_folder();

// The current directory as the system reports it; false when it cannot be obtained.
bool current_folder(std::string& folder);

}  // namespace tavrik::platform
