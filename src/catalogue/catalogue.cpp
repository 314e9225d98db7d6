#include "catalogue/catalogue.h"

#include <cstring>

#include "platform/file_io.h"
#include "platform/paths.h"
#include "util/little_endian.h"

namespace tavrik {
namespace {

// Reads the entry at a table position; false when the file ends inside it.
bool read_entry_at(std::FILE* catalogue, std::uint64_t position, CatalogueEntry& entry) {
  std::array<std::uint8_t, kCatalogueEntrySize> bytes;
  if (!platform::seek_to(catalogue, position)) return false;
  if (std::fread(bytes.data(), 1, bytes.size(), catalogue) != bytes.size()) return false;
  entry = read_catalogue_entry(bytes);
  return true;
}

// Reads a track name; false when its address lies outside the file or its NUL is
// not within the bytes read.
bool read_name(std::FILE* catalogue, std::uint32_t name_address, std::string& name) {
  if (name_address < kNameAddressBias) return false;
  if (!platform::seek_to(catalogue, name_address - kNameAddressBias)) return false;
  std::array<char, kNameBufferSize> buffer;
  const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), catalogue);
  const void* end = std::memchr(buffer.data(), '\0', got);
  if (end == nullptr) return false;
  name.assign(buffer.data(), static_cast<std::size_t>(static_cast<const char*>(end) - buffer.data()));
  return true;
}

}  // namespace

CatalogueEntry read_catalogue_entry(std::span<const std::uint8_t, kCatalogueEntrySize> bytes) {
  CatalogueEntry entry;
  entry.id = read_u32le(bytes.data() + kEntryIdOffset);
  entry.data_offset = read_u32le(bytes.data() + kEntryDataOffsetOffset);
  entry.size = read_u32le(bytes.data() + kEntrySizeOffset);
  entry.name_address = read_u32le(bytes.data() + kEntryNameAddressOffset);
  return entry;
}

std::string catalogue_path_for(const std::string& data_path) {
  return data_path.substr(0, platform::folder_part_length(data_path)) + kCatalogueFileName;
}

TableSlot read_table_slot(std::FILE* catalogue, int index, CatalogueEntry& entry, std::string& name) {
  const std::uint64_t position = kCatalogueOffset + static_cast<std::uint64_t>(index) * kCatalogueEntrySize;
  // A table or name that the file does not really hold is broken like a wrong id.
  const bool entry_readable = read_entry_at(catalogue, position, entry);
  if (!entry_readable || (index == 0 && entry.id != kCatalogueId)) return TableSlot::Broken;
  if (entry.size == 0) return TableSlot::End;
  return read_name(catalogue, entry.name_address, name) ? TableSlot::Track : TableSlot::Broken;
}

}  // namespace tavrik
