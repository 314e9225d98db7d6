#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disc/disc_sectors.h"

namespace tavrik {

// A file of an ISO 9660 volume: its path from the root, with '/' between folders and
// the names as recorded (a version suffix such as ";1" included), and its one extent.
struct DiscFile {
  std::string path;
  std::uint32_t sector = 0;
  std::uint32_t size = 0;
};

// The files of the volume's tree, read so that no field is trusted: every record and
// extent is checked against its sector and the image, each folder is read once (a
// folder that points back at an ancestor is a loop), and the depth and the number of
// entries are bounded. On failure `problem` says what is wrong, in a few words.
// Sectors that hold the volume's own structure rather than a file's bytes.
struct DiscExtent {
  std::uint64_t sector = 0;
  std::uint64_t size = 0;  // bytes
};
struct DiscTree {
  std::vector<DiscFile> files;
  // The system area and the volume descriptors, the path tables, and every folder
  // read: what a write into a file must never reach.
  std::vector<DiscExtent> structure;
  std::string problem;  // empty when the tree was read whole
};
DiscTree read_disc_tree(const DiscSectors& sectors);

// The name without its ISO version suffix (";" and digits); a name whose ';' is
// followed by anything else is returned whole.
std::string_view without_version(std::string_view name);

// True when a recorded name is `wanted` but for ASCII case and an ISO version
// suffix on either.
bool names_file(std::string_view recorded, std::string_view wanted);

// The last part of a disc path.
std::string_view disc_file_name(std::string_view path);

}  // namespace tavrik
