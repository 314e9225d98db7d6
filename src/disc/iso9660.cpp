#include "disc/iso9660.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <string_view>

#include "util/control_bytes.h"
#include "util/little_endian.h"

namespace tavrik {
namespace {

constexpr std::uint8_t kPrimaryType = 1;
constexpr std::uint8_t kTerminatorType = 255;
constexpr std::size_t kBlockSizeOffset = 128;
constexpr std::size_t kRootRecordOffset = 156;
constexpr std::size_t kPathTableSizeOffset = 132;
constexpr std::size_t kPathTableOffsets[] = {140, 144};     // little-endian: the table and its copy
constexpr std::size_t kBigPathTableOffsets[] = {148, 152};  // big-endian

// A directory record's fields.
constexpr std::size_t kRecordLengthOffset = 0;
constexpr std::size_t kExtentOffset = 2;
constexpr std::size_t kDataLengthOffset = 10;
constexpr std::size_t kFlagsOffset = 25;
constexpr std::size_t kNameLengthOffset = 32;
constexpr std::size_t kNameOffset = 33;
constexpr std::size_t kShortestRecord = 34;
constexpr std::uint8_t kFolderFlag = 0x02;
constexpr std::uint8_t kMoreExtentsFlag = 0x80;

// ISO 9660 allows eight levels; a little room for discs that went past it, and none
// for a tree that never ends.
constexpr std::size_t kDeepestFolder = 32;
constexpr std::size_t kMostEntries = 100'000;
// Every entry keeps its whole path, so deep folders of long names multiply: the
// paths together are bounded too (a real disc's take well under a megabyte).
constexpr std::size_t kMostPathBytes = 16u << 20;

struct Folder {
  std::string path;  // with a '/' at its end, or empty for the root
  std::uint32_t sector;
  std::uint32_t size;
  std::size_t depth;
};

bool has_control_bytes(std::string_view name) { return std::any_of(name.begin(), name.end(), is_control_byte); }

// True when the extent lies wholly inside the image.
bool inside(const DiscSectors& sectors, std::uint32_t sector, std::uint32_t size) {
  const std::uint64_t needed = (std::uint64_t{size} + kSectorSize - 1) / kSectorSize;
  return sector <= sectors.count && needed <= sectors.count - sector;
}

// Reads a sector of the volume's structure; a raw sector of another kind is a
// broken image, said in the tree's problem (a missing one is left to the caller).
bool read_sector(const DiscSectors& sectors, std::uint64_t number, std::span<std::uint8_t, kSectorSize> into,
                 DiscTree& tree) {
  const SectorRead read = sectors.read(number, into);
  if (read == SectorRead::OtherKind) tree.problem = other_kind_problem(sectors.format, number);
  return read == SectorRead::Read;
}

// The root folder's record, from the primary volume descriptor; the sectors up to
// the last descriptor read and the path tables go into the tree's structure.
bool read_root(const DiscSectors& sectors, Folder& root, DiscTree& tree) {
  std::string& problem = tree.problem;
  std::array<std::uint8_t, kSectorSize> descriptor;
  for (std::uint64_t i = 0; i < kDescriptorsLooked; ++i) {
    if (!read_sector(sectors, kFirstDescriptorSector + i, descriptor, tree)) break;
    tree.structure.push_back({0, (kFirstDescriptorSector + i + 1) * kSectorSize});
    if (descriptor[0] == kTerminatorType) break;
    if (descriptor[0] != kPrimaryType) continue;
    const std::uint32_t table_size = read_u32le(descriptor.data() + kPathTableSizeOffset);
    for (const std::size_t at : kPathTableOffsets) {
      const std::uint32_t sector = read_u32le(descriptor.data() + at);
      if (sector != 0) tree.structure.push_back({sector, table_size});
    }
    for (const std::size_t at : kBigPathTableOffsets) {
      const std::uint32_t sector = read_u32be(descriptor.data() + at);
      if (sector != 0) tree.structure.push_back({sector, table_size});
    }
    if (read_u16le(descriptor.data() + kBlockSizeOffset) != kSectorSize) {
      problem = "its sectors are not of 2,048 bytes";
      return false;
    }
    const std::uint8_t* record = descriptor.data() + kRootRecordOffset;
    root = {"", read_u32le(record + kExtentOffset), read_u32le(record + kDataLengthOffset), 0};
    // The descriptors after it up to the terminator are structure too.
    for (std::uint64_t j = i + 1; j < kDescriptorsLooked; ++j) {
      if (!read_sector(sectors, kFirstDescriptorSector + j, descriptor, tree)) break;
      tree.structure.push_back({0, (kFirstDescriptorSector + j + 1) * kSectorSize});
      if (descriptor[0] == kTerminatorType) break;
    }
    return true;
  }
  if (problem.empty()) problem = "it has no primary volume descriptor";
  return false;
}

// Reads one folder's records, adding its files to the tree and its folders to `pending`.
bool read_folder(const DiscSectors& sectors, const Folder& folder, std::vector<Folder>& pending, DiscTree& tree,
                 std::size_t& path_bytes) {
  std::array<std::uint8_t, kSectorSize> sector;
  const std::uint32_t sector_count = (folder.size + kSectorSize - 1) / kSectorSize;
  for (std::uint32_t s = 0; s < sector_count; ++s) {
    if (!read_sector(sectors, folder.sector + s, sector, tree)) {
      if (tree.problem.empty()) tree.problem = "a folder lies past the image's end";
      return false;
    }
    const std::size_t used =
        s + 1 == sector_count && folder.size % kSectorSize != 0 ? folder.size % kSectorSize : kSectorSize;
    // A zero length byte ends the sector's records; a record never crosses a sector.
    for (std::size_t at = 0; at < used && sector[at + kRecordLengthOffset] != 0;) {
      const std::size_t length = sector[at + kRecordLengthOffset];
      // No field is read before the record is known to lie inside the sector.
      if (length < kShortestRecord || at + length > used) {
        tree.problem = "a directory record is broken";
        return false;
      }
      const std::size_t name_length = sector[at + kNameLengthOffset];
      if (kNameOffset + name_length > length) {
        tree.problem = "a directory record is broken";
        return false;
      }
      const std::uint8_t* record = sector.data() + at;
      at += length;
      const std::string_view name(reinterpret_cast<const char*>(record + kNameOffset), name_length);
      // The folder itself and its parent.
      if (name_length == 1 && (name[0] == '\0' || name[0] == '\1')) continue;
      if (has_control_bytes(name) || name.find('/') != std::string_view::npos || name.empty() || name == "." ||
          name == "..") {
        tree.problem = "a name holds control bytes or separators";
        return false;
      }
      if (tree.files.size() + pending.size() >= kMostEntries) {
        tree.problem = "it holds too many entries";
        return false;
      }
      const std::uint32_t extent = read_u32le(record + kExtentOffset);
      const std::uint32_t size = read_u32le(record + kDataLengthOffset);
      const std::uint8_t flags = record[kFlagsOffset];
      if (!inside(sectors, extent, size)) {
        tree.problem = "a file or folder lies past the image's end";
        return false;
      }
      path_bytes += folder.path.size() + name.size() + 1;
      if (path_bytes > kMostPathBytes) {
        tree.problem = "its paths are too long together";
        return false;
      }
      const std::string path = folder.path + std::string(name);
      if ((flags & kFolderFlag) != 0) {
        pending.push_back({path + "/", extent, size, folder.depth + 1});
      } else if ((flags & kMoreExtentsFlag) != 0) {
        tree.problem = "a file is recorded in several extents";
        return false;
      } else {
        tree.files.push_back({path, extent, size});
      }
    }
  }
  return true;
}

}  // namespace

DiscTree read_disc_tree(const DiscSectors& sectors) {
  DiscTree tree;
  Folder root;
  if (!read_root(sectors, root, tree)) return tree;
  if (!inside(sectors, root.sector, root.size)) {
    tree.problem = "its root folder lies past the image's end";
    return tree;
  }
  std::vector<Folder> pending = {root};
  std::set<std::uint32_t> read_folders;
  std::size_t path_bytes = 0;
  while (!pending.empty()) {
    const Folder folder = pending.back();
    pending.pop_back();
    if (folder.depth > kDeepestFolder) {
      tree.problem = "its folders nest too deep";
      return tree;
    }
    // A folder met again points back at one already read: a loop.
    if (!read_folders.insert(folder.sector).second) {
      tree.problem = "its folders form a loop";
      return tree;
    }
    tree.structure.push_back({folder.sector, folder.size});
    if (!read_folder(sectors, folder, pending, tree, path_bytes)) return tree;
  }
  return tree;
}

std::string_view without_version(std::string_view name) {
  const std::size_t suffix = name.find(';');
  if (suffix == std::string_view::npos) return name;
  const std::string_view version = name.substr(suffix + 1);
  if (version.empty() || version.find_first_not_of("0123456789") != std::string_view::npos) return name;
  return name.substr(0, suffix);
}

bool names_file(std::string_view recorded, std::string_view wanted) {
  recorded = without_version(recorded);
  wanted = without_version(wanted);
  if (recorded.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(recorded[i])) != std::toupper(static_cast<unsigned char>(wanted[i])))
      return false;
  }
  return true;
}

std::string_view disc_file_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace tavrik
