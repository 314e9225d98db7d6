#include "catalogue/catalogue.h"

#include <cctype>
#include <cstring>
#include <string_view>

#include "platform/file_io.h"
#include "platform/folder_names.h"
#include "platform/paths.h"
#include "util/little_endian.h"

namespace tavrik {
namespace {

// Reads the entry at a table position; false when the file ends inside it.
bool read_entry_at(const ByteSource& catalogue, std::uint64_t position, CatalogueEntry& entry) {
  std::array<std::uint8_t, kCatalogueEntrySize> bytes;
  if (catalogue.read_at(position, bytes) != bytes.size()) return false;
  entry = read_catalogue_entry(bytes);
  return true;
}

// Reads a track name; false when its address lies outside the file or its NUL is
// not within the bytes read.
bool read_name(const ByteSource& catalogue, std::uint32_t name_address, std::string& name) {
  if (name_address < kNameAddressBias) return false;
  std::array<std::uint8_t, kNameBufferSize> buffer;
  const std::size_t got = catalogue.read_at(name_address - kNameAddressBias, buffer);
  const void* end = std::memchr(buffer.data(), '\0', got);
  if (end == nullptr) return false;
  name.assign(reinterpret_cast<const char*>(buffer.data()),
              static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - buffer.data()));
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

std::string entry_named(const std::string& folder, std::string_view wanted) {
  std::string found;
  int matches = 0;
  for (const std::string& name : platform::names_in_folder(folder)) {
    if (!names_file(name, wanted)) continue;
    found = folder + name;
    ++matches;
  }
  return matches == 1 ? found : std::string();
}

std::string find_catalogue_for(const std::string& data_path) {
  const std::string exact = catalogue_path_for(data_path);
  if (platform::path_kind(exact) != platform::PathKind::Nothing) return exact;
  const std::string found =
      entry_named(data_path.substr(0, platform::folder_part_length(data_path)), kCatalogueFileName);
  return found.empty() ? exact : found;
}

TableSlot read_table_slot(const ByteSource& catalogue, int index, CatalogueEntry& entry, std::string& name) {
  const std::uint64_t position = kCatalogueOffset + static_cast<std::uint64_t>(index) * kCatalogueEntrySize;
  // A table or name that the file does not really hold is broken like a wrong id.
  const bool entry_readable = read_entry_at(catalogue, position, entry);
  if (!entry_readable || (index == 0 && entry.id != kCatalogueId)) return TableSlot::Broken;
  if (entry.size == 0) return TableSlot::End;
  return read_name(catalogue, entry.name_address, name) ? TableSlot::Track : TableSlot::Broken;
}

}  // namespace tavrik
