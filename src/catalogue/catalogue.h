#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "disc/byte_source.h"

namespace tavrik {

// The game executable that holds the track catalogue, beside the data file.
constexpr const char* kCatalogueFileName = "KOVA_318.42";
constexpr std::uint64_t kCatalogueOffset = 0x162A70;
constexpr std::size_t kCatalogueEntrySize = 24;
constexpr int kCatalogueCapacity = 60;
// The id that the table's first entry must carry.
constexpr std::uint32_t kCatalogueId = 0x00A90000;
// Names are addressed as their offset in the file plus this bias.
constexpr std::uint32_t kNameAddressBias = 0x200000;
// A name and its NUL must lie within this many bytes of its address.
constexpr std::size_t kNameBufferSize = 1'280;

// Where each field lies in an entry; the words at 12 and 20 are not used.
constexpr std::size_t kEntryIdOffset = 0;
constexpr std::size_t kEntryDataOffsetOffset = 4;
constexpr std::size_t kEntrySizeOffset = 8;
constexpr std::size_t kEntryNameAddressOffset = 16;

// One 24-byte little-endian record of the catalogue.
struct CatalogueEntry {
  std::uint32_t id = 0;
  std::uint32_t data_offset = 0;
  std::uint32_t size = 0;
  std::uint32_t name_address = 0;
};

CatalogueEntry read_catalogue_entry(std::span<const std::uint8_t, kCatalogueEntrySize> bytes);

// The path of the catalogue file: the data-file path's folder part and its name.
std::string catalogue_path_for(const std::string& data_path);

// The one entry of the folder (ending in a separator, or "" for the current one)
// that is `wanted` but for ASCII case and a disc's version suffix, as a disc image
// mounted on Linux shows names; "" when there is none or more than one.
std::string entry_named(const std::string& folder, std::string_view wanted);

// The catalogue beside the data file as it is really named: the path above where a
// file of that name exists; otherwise the one file in that folder whose name is
// KOVA_318.42 but for ASCII case and a disc's version suffix (";1"), as a disc
// image mounted on Linux shows it. None or more than one: the path above.
std::string find_catalogue_for(const std::string& data_path);

// What the table holds at an index.
enum class TableSlot {
  Track,   // an entry and its name
  End,     // an entry of size 0: the table ends before it
  Broken,  // the file does not hold a sound entry or name here
};

// Reads entry `index` of the table and its name. The first entry's id is checked
// before its size, so a right id with size 0 is an empty table and a wrong id is
// broken whatever the size.
TableSlot read_table_slot(const ByteSource& catalogue, int index, CatalogueEntry& entry, std::string& name);

}  // namespace tavrik
