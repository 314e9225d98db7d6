#include "catalogue/catalogue.h"

#include <cstring>

#include "cli/console.h"
#include "cli/format_grouped.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "stream/writers.h"

namespace tavrik {
namespace {

constexpr const char* kRuleLine = "------------------------------ ----------- ----------\n";

std::uint32_t read_u32le(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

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

void print_header(RunMode mode, const std::string& output_folder) {
  if (mode == RunMode::List) {
    print("%-30s %11s %10s\n", "FileName", "Size", "Address");
    print("%s", kRuleLine);
    return;
  }
  // Without an output folder the header shows where the files go: the current
  // directory, which start-up made the executable's folder.
  std::string current;
  const char* shown = output_folder.c_str();
  if (output_folder.empty()) shown = platform::current_folder(current) ? current.c_str() : ".";
  print(mode == RunMode::Decode ? "decode to %s\n" : "extract to %s\n", shown);
}

void print_footer(std::uint32_t count, std::uint64_t total) {
  print("%s", kRuleLine);
  // format_grouped has one shared buffer: the count is copied out first.
  const std::string count_text = format_grouped(count);
  print("Total %s Files %s Bytes\n", count_text.c_str(), format_grouped(static_cast<std::int64_t>(total)));
}

TrackOutcome handle_track(RunMode mode, DataFile& data, const CatalogueEntry& entry, const std::string& name,
                          const std::string& output_folder) {
  switch (mode) {
    case RunMode::Extract:
      print("extracting %s (%s bytes)", name.c_str(), format_grouped(entry.size));
      return extract_interleaved(data, name, output_folder, entry.data_offset, entry.size);
    case RunMode::ExtractRaw:
      print("extracting %s (%s bytes)", name.c_str(), format_grouped(entry.size));
      return extract_raw(data, name, output_folder, entry.data_offset, entry.size);
    case RunMode::Decode: {
      print("decodeing %s (%s bytes)", name.c_str(),
            format_grouped(static_cast<std::int64_t>(expected_wav_size(entry.size))));
      if (!platform::seek_to(data.stream, entry.data_offset)) {
        report_error(MessageStyle::StartsLine, "can't read file.", data.path);
        return TrackOutcome::Failed;
      }
      return decode_to_wav(data, entry.size, output_folder, name);
    }
    case RunMode::List:
      print("%-30s %11s 0x%08X", name.c_str(), format_grouped(entry.size), static_cast<unsigned>(entry.data_offset));
      return TrackOutcome::Written;
  }
  return TrackOutcome::Failed;
}

}  // namespace

CatalogueEntry read_catalogue_entry(std::span<const std::uint8_t, kCatalogueEntrySize> bytes) {
  CatalogueEntry entry;
  entry.id = read_u32le(bytes.data() + 0);
  entry.data_offset = read_u32le(bytes.data() + 4);
  entry.size = read_u32le(bytes.data() + 8);
  entry.name_address = read_u32le(bytes.data() + 16);
  return entry;
}

std::string catalogue_path_for(const std::string& data_path) {
  return data_path.substr(0, platform::folder_part_length(data_path)) + kCatalogueFileName;
}

int run_catalogue(const std::string& data_path, const std::string& output_folder, RunMode mode) {
  const std::string catalogue_path = catalogue_path_for(data_path);
  platform::FileHandle catalogue = platform::open_for_reading(catalogue_path);
  if (!catalogue) return print("error : can't open file. (%s)\n", catalogue_path.c_str());
  DataFile data;
  data.path = data_path;
  platform::FileHandle data_stream = platform::open_for_reading(data_path);
  if (!data_stream) {
    catalogue.reset();
    return print("error : can't open file. (%s)\n", data_path.c_str());
  }
  data.stream = data_stream.get();

  print_header(mode, output_folder);

  bool failed = false;
  std::uint32_t count = 0;
  std::uint64_t listed_total = 0;
  std::string name;
  for (int i = 0; i < kCatalogueCapacity; ++i) {
    const std::uint64_t position = kCatalogueOffset + static_cast<std::uint64_t>(i) * kCatalogueEntrySize;
    CatalogueEntry entry;
    // The id is tested before the size, so a right id with size 0 is an empty table.
    // A table or name that the file does not really hold is broken like a wrong id.
    const bool entry_sound = read_entry_at(catalogue.get(), position, entry) && (i != 0 || entry.id == kCatalogueId);
    if (entry_sound && entry.size == 0) break;
    if (!entry_sound || !read_name(catalogue.get(), entry.name_address, name)) {
      print("error : file header broken. (%s)\n", catalogue_path.c_str());
      failed = true;
      break;
    }
    if (handle_track(mode, data, entry, name, output_folder) == TrackOutcome::Failed) failed = true;
    if (mode == RunMode::List) listed_total += entry.size;
    ++count;
    print("\n");
  }

  if (mode == RunMode::List) print_footer(count, listed_total);
  data_stream.reset();
  const bool catalogue_closed = std::fclose(catalogue.release()) == 0;
  return failed || !catalogue_closed ? 1 : 0;
}

}  // namespace tavrik
