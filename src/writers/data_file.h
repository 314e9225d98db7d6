#pragma once

#include <cstdio>
#include <string>

namespace tavrik {

// The data file, open for the whole walk, with its path as typed for messages.
struct DataFile {
  std::FILE* stream = nullptr;
  std::string path;
};

}  // namespace tavrik
