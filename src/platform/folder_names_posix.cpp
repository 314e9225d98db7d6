#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/folder_names.h"
#include "platform/paths.h"

namespace tavrik::platform {

std::vector<std::string> names_in_folder(const std::string& folder) {
  std::vector<std::string> names;
  // The folder part of a path as typed, which may hold backslashes.
  DIR* listing = opendir(folder.empty() ? "." : native_path(folder).c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  closedir(listing);
  return names;
}

bool is_folder(const std::string& path) {
  struct stat status;
  return stat(native_path(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace tavrik::platform
