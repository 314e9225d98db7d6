#pragma once

#include <string>

namespace tavrik::platform {

// The full path of the running executable; false when the system cannot tell it.
bool executable_path(std::string& path);

// Makes a folder the process's current directory; false on failure.
bool set_current_folder(const std::string& folder);

// The current directory as the system reports it; false when it cannot be obtained.
bool current_folder(std::string& folder);

}  // namespace tavrik::platform
