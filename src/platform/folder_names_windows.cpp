#include "platform/folder_names.h"

namespace tavrik::platform {

std::vector<std::string> names_in_folder(const std::string&) { return {}; }

}  // namespace tavrik::platform
