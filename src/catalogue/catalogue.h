#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "catalogue/run_mode.h"

namespace tavrik {

// The game executable that holds the track catalogue, beside the data file.
constexpr const char* kCatalogueFileName = "KOVA_318.42";
constexpr std::uint64_t kCatalogueOffset = 0x162A70;
constexpr std::size_t kCatalogueEntrySize = 24;
constexpr int kCatalogueCapacity = 60;
constexpr std::uint32_t kCatalogueId = 0x00A90000;
// Names are addressed as their offset in the file plus this bias.
constexpr std::uint32_t kNameAddressBias = 0x200000;
constexpr std::size_t kNameBufferSize = 1'280;

// One 24-byte little-endian record of the catalogue; the words at 12 and 20 are unused.
struct CatalogueEntry {
  std::uint32_t id = 0;
  std::uint32_t data_offset = 0;
  std::uint32_t size = 0;
  std::uint32_t name_address = 0;
};

CatalogueEntry read_catalogue_entry(std::span<const std::uint8_t, kCatalogueEntrySize> bytes);

// The path of the catalogue file: the data-file path's folder part and its name.
std::string catalogue_path_for(const std::string& data_path);

// Walks the catalogue beside the data file and hands every track to the mode's
// writer (or lists it). Returns 0 when everything succeeded, 1 when the catalogue
// was damaged or a track failed, and the byte count of the error line when an
// input file could not be opened.
int run_catalogue(const std::string& data_path, const std::string& output_folder, RunMode mode);

}  // namespace tavrik
