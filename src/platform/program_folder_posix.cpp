#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/program_folder.h"

namespace tavrik::platform {

// Relative paths mean what they mean in the user's shell.
void settle_start_folder() {}

bool current_folder(std::string& folder) {
  std::vector<char> buffer(256);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return false;
    buffer.resize(buffer.size() * 2);
  }
  folder.assign(buffer.data());
  return true;
}

}  // namespace tavrik::platform
