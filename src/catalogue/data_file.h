#pragma once

#include <string>

#include "disc/byte_source.h"

namespace tavrik {

// The archive, open for the whole walk: its bytes (a file, or a file of a disc
// image) and its path as messages name it.
struct DataFile {
  ByteSource bytes;
  std::string path;
};

}  // namespace tavrik
