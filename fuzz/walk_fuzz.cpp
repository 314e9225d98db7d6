// The whole walk on any catalogue and data file, in every mode, on real files.
// Input: two bytes giving the catalogue part's length, the catalogue part (placed
// at the catalogue's offset, so that its entries are read, and names can be found
// at the addresses 0x362A70 and up), then the data file.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/walk.h"
#include "catalogue/catalogue.h"
#include "util/console.h"

namespace {

const std::string& work_folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrik-walk-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    // The console is not what is tested: its text goes nowhere.
    tavrik::redirect_console(std::fopen("/dev/null", "w"));
    return pattern;
  }();
  return folder;
}

void write_at(const std::string& path, std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (offset > 0) {
    // Holes read as zeros and cost no disk.
    std::fseek(file, static_cast<long>(offset), SEEK_SET);
  }
  if (count > 0) std::fwrite(bytes, 1, count, file);
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string& folder = work_folder();
  const std::size_t catalogue_length = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
  const std::uint8_t* catalogue = data + 2;
  const std::uint8_t* track_data = catalogue + catalogue_length;
  const std::size_t data_length = size - 2 - catalogue_length;

  write_at(folder + "/KOVA_318.42", tavrik::kCatalogueOffset, catalogue, catalogue_length);
  write_at(folder + "/TUNE_BK.DS", 0, track_data, data_length);
  const std::string out = folder + "/out/";
  for (const tavrik::RunMode mode :
       {tavrik::RunMode::Interleave, tavrik::RunMode::Raw, tavrik::RunMode::Decode, tavrik::RunMode::List}) {
    std::filesystem::create_directories(out + "bgm");
    const int result = tavrik::run_catalogue(folder + "/TUNE_BK.DS", out, mode);
    if (result != 0 && result != 1) std::abort();
    // Nothing may be written outside the output folder.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name != "KOVA_318.42" && name != "TUNE_BK.DS" && name != "out") std::abort();
    }
    std::filesystem::remove_all(out);
  }
  return 0;
}
