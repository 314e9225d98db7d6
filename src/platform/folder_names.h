#pragma once

#include <string>
#include <vector>

namespace tavrik::platform {

// The names of the entries in a folder ("" for the current one), without "." and
// "..", in the order the system lists them; empty when it cannot be read.
std::vector<std::string> names_in_folder(const std::string& folder);

// True when the path leads to a folder, through a link too.
bool is_folder(const std::string& path);

}  // namespace tavrik::platform
