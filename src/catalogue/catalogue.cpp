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

namespace {

// True when the name is the catalogue's but for ASCII case and a version suffix.
bool names_catalogue(std::string_view name) {
  const std::size_t suffix = name.find(';');
  if (suffix != std::string_view::npos) {
    const std::string_view version = name.substr(suffix + 1);
    if (version.empty() || version.find_first_not_of("0123456789") != std::string_view::npos) return false;
    name = name.substr(0, suffix);
  }
  const std::string_view wanted = kCatalogueFileName;
  if (name.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != static_cast<unsigned char>(wanted[i])) return false;
  }
  return true;
}

}  // namespace

std::string find_catalogue_for(const std::string& data_path) {
  const std::string exact = catalogue_path_for(data_path);
  if (platform::path_kind(exact) != platform::PathKind::Nothing) return exact;
  const std::string folder = data_path.substr(0, platform::folder_part_length(data_path));
  std::string found;
  int matches = 0;
  for (const std::string& name : platform::names_in_folder(folder)) {
    if (!names_catalogue(name)) continue;
    found = folder + name;
    ++matches;
  }
  return matches == 1 ? found : exact;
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
