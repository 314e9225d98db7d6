#pragma once

#include <cstdint>
#include <string>

namespace tavrik {

// One track of the catalogue, as the writers take it: its name as stored (folder
// parts may use '\\'), and where its bytes lie in the data file.
struct Track {
  std::string name;
  std::uint32_t data_offset = 0;
  std::uint32_t size = 0;
};

}  // namespace tavrik
