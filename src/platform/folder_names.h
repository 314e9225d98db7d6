#pragma once

#include <string>
#include <vector>

namespace tavrik::platform {

// The names of the entries in a folder ("" for the current one), without "." and
// "..". Only POSIX systems list them: there names differ by case, and a disc image
// mounted without its extensions shows them in lower case or with a version. On
// Windows, whose file systems ignore case, the list is empty.
std::vector<std::string> names_in_folder(const std::string& folder);

}  // namespace tavrik::platform
