#include "catalogue/game_files.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "disc/disc_sectors.h"
#include "disc/iso9660.h"
#include "platform/folder_names.h"
#include "platform/paths.h"

namespace tavrik {
namespace {

// The file on a PS2 disc that names its executable, on its BOOT2 line.
constexpr const char* kBootFileName = "SYSTEM.CNF";
constexpr std::string_view kBootKey = "BOOT2";
constexpr std::size_t kLongestBootFile = 4'096;

// A game folder is searched this deep, and through this many folders at most: a
// mounted disc is shallow, and a folder given by mistake must not take forever.
constexpr std::size_t kDeepestSearch = 32;
constexpr std::size_t kMostFoldersSearched = 10'000;

GameOpening cant_open(const std::string& path) { return {GameFailure::CantOpen, {}, path}; }
GameOpening refused(std::string message, const std::string& path) {
  return {GameFailure::Refused, std::move(message), path};
}

std::string with_separator(std::string folder) {
  if (!folder.empty() && !platform::is_separator(folder.back())) folder.push_back(platform::folder_separator());
  return folder;
}

// The parts of the path that SYSTEM.CNF's BOOT2 line names, without the device
// ("cdrom0:\\KOVA_318.42;1" gives "KOVA_318.42;1"); none when it has no such line.
std::vector<std::string> parts_of_boot_line(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (!names_file(line.substr(0, kBootKey.size()), kBootKey)) continue;
    line.remove_prefix(kBootKey.size());
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    if (!line.starts_with('=')) continue;
    line.remove_prefix(1);
    const std::size_t device = line.find(':');
    if (device != std::string_view::npos) line.remove_prefix(device + 1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    std::size_t from = 0;
    while (from <= line.size()) {
      std::size_t to = line.find_first_of("\\/", from);
      if (to == std::string_view::npos) to = line.size();
      if (to > from) parts.emplace_back(line.substr(from, to - from));
      from = to + 1;
    }
    return parts;
  }
  return parts;
}

// The same, read from the start of SYSTEM.CNF, on a disc or in a folder.
std::vector<std::string> boot_file_parts(const ByteSource& boot) {
  std::array<std::uint8_t, kLongestBootFile> text{};
  const std::size_t got = boot.read_at(0, text);
  return parts_of_boot_line(std::string_view(reinterpret_cast<const char*>(text.data()), got));
}

// --- A game folder or a mounted disc ---

// Every archive below the folder; folder links are not followed, so no loop.
void find_archives(const std::string& folder, std::size_t depth, std::size_t& folders,
                   std::vector<std::string>& found) {
  if (depth > kDeepestSearch || ++folders > kMostFoldersSearched) return;
  for (const std::string& name : platform::names_in_folder(folder)) {
    const std::string path = folder + name;
    const platform::PathKind kind = platform::path_kind(path);
    if (kind == platform::PathKind::Folder) {
      find_archives(with_separator(path), depth + 1, folders, found);
    } else if (names_file(name, kArchiveFileName)) {
      found.push_back(path);
    }
  }
}

// The catalogue at the top of a folder: the file BOOT2 names, else KOVA_318.42.
std::string catalogue_at_top(const std::string& top) {
  const std::string boot = entry_named(top, kBootFileName);
  // A FIFO or a device there is never read: the run stops at it by name.
  if (!boot.empty() && platform::path_kind(boot) == platform::PathKind::Special) return boot;
  const platform::FileHandle file = boot.empty() ? nullptr : platform::open_for_reading(boot);
  if (file) {
    const std::vector<std::string> parts = boot_file_parts(ByteSource(file.get()));
    std::string path = top;
    for (std::size_t i = 0; i < parts.size() && !path.empty(); ++i) {
      path = entry_named(path, parts[i]);
      if (!path.empty() && i + 1 < parts.size()) path = with_separator(path);
    }
    if (!parts.empty() && !path.empty()) return path;
  }
  return entry_named(top, kCatalogueFileName);
}

// For an archive given inside a disc's folders (a mounted disc's SOUND/TUNE_BK.DS)
// without a catalogue beside it: the catalogue at the top of the disc, the nearest
// folder of the archive's path, from its own up, that holds a SYSTEM.CNF. Empty
// when there is none.
std::string catalogue_of_disc_above(const std::string& archive) {
  std::string folder = archive.substr(0, platform::folder_part_length(archive));
  for (std::size_t level = 0; level <= kDeepestSearch && !folder.empty(); ++level) {
    if (!entry_named(folder, kBootFileName).empty()) return catalogue_at_top(folder);
    std::string above = folder;
    while (!above.empty() && platform::is_separator(above.back())) above.pop_back();
    above.resize(platform::folder_part_length(above));
    if (above.size() >= folder.size()) break;  // the top of the file system
    folder = above;
  }
  return {};
}

platform::FileHandle open_input(const std::string& path, GameAccess access) {
  return access == GameAccess::Update ? platform::open_for_updating(path) : platform::open_for_reading(path);
}

GameOpening open_folder_game(const std::string& folder, GameFiles& game, GameAccess access) {
  const std::string top = with_separator(folder);
  std::vector<std::string> archives;
  std::size_t folders = 0;
  find_archives(top, 0, folders, archives);
  if (archives.empty()) return refused("no TUNE_BK.DS in the folder.", folder);
  if (archives.size() > 1) {
    std::sort(archives.begin(), archives.end());
    return refused("more than one TUNE_BK.DS in the folder: " + archives[0].substr(top.size()) + " and " +
                       archives[1].substr(top.size()) + ".",
                   folder);
  }
  game.data_path = archives.front();
  std::string catalogue = find_catalogue_for(game.data_path);
  if (platform::path_kind(catalogue) == platform::PathKind::Nothing) {
    const std::string at_top = catalogue_at_top(top);
    if (!at_top.empty()) catalogue = at_top;
  }
  game.catalogue_path = catalogue;
  game.catalogue_file_path = catalogue;
  game.data_file_path = game.data_path;
  game.catalogue_file = open_input(catalogue, access);
  if (!game.catalogue_file) return cant_open(catalogue);
  game.data_file = open_input(game.data_path, access);
  if (!game.data_file) return cant_open(game.data_path);
  game.data = ByteSource(game.data_file.get());
  game.catalogue = ByteSource(game.catalogue_file.get());
  return {};
}

// --- A disc image ---

// The path of a file in the image as messages name it: as if the image were a
// folder, and without the names' version suffixes, as a mounted disc shows them.
std::string image_path(const std::string& image, std::string_view disc_path) {
  std::string path = image;
  std::size_t from = 0;
  while (from < disc_path.size()) {
    std::size_t to = disc_path.find('/', from);
    if (to == std::string_view::npos) to = disc_path.size();
    path.push_back(platform::folder_separator());
    path.append(without_version(disc_path.substr(from, to - from)));
    from = to + 1;
  }
  return path;
}

// The folder part of a disc path, with its '/'.
std::string_view disc_folder(std::string_view path) {
  return path.substr(0, path.size() - disc_file_name(path).size());
}

// The one file of the tree in `folder` (a disc path ending in '/', or empty) that is
// `wanted` but for case and version; null when there is none or more than one.
const DiscFile* file_in(const DiscTree& tree, std::string_view folder, std::string_view wanted) {
  const DiscFile* found = nullptr;
  int matches = 0;
  for (const DiscFile& file : tree.files) {
    if (disc_folder(file.path) != folder || !names_file(disc_file_name(file.path), wanted)) continue;
    found = &file;
    ++matches;
  }
  return matches == 1 ? found : nullptr;
}

// The file whose folders and name are these parts, each but for case and version.
const DiscFile* file_at(const DiscTree& tree, const std::vector<std::string>& parts) {
  const DiscFile* found = nullptr;
  for (const DiscFile& file : tree.files) {
    std::string_view rest = file.path;
    bool same = true;
    for (std::size_t i = 0; i < parts.size() && same; ++i) {
      const std::size_t slash = rest.find('/');
      const bool last = i + 1 == parts.size();
      if (last != (slash == std::string_view::npos)) {
        same = false;
        break;
      }
      same = names_file(last ? rest : rest.substr(0, slash), parts[i]);
      if (!last) rest.remove_prefix(slash + 1);
    }
    if (same && !parts.empty()) {
      if (found != nullptr) return nullptr;
      found = &file;
    }
  }
  return found;
}

// The catalogue at the top of the image: the file BOOT2 names, else KOVA_318.42.
const DiscFile* image_catalogue_at_top(const DiscSectors& sectors, const DiscTree& tree) {
  if (const DiscFile* boot = file_in(tree, "", kBootFileName)) {
    if (const DiscFile* named = file_at(tree, boot_file_parts(ByteSource(sectors, *boot)))) return named;
  }
  return file_in(tree, "", kCatalogueFileName);
}

GameOpening open_image_game(const std::string& image, const DiscSectors& sectors, GameFiles& game) {
  const DiscTree tree = read_disc_tree(sectors);
  if (!tree.problem.empty()) return refused("disc image broken: " + tree.problem + ".", image);
  std::vector<const DiscFile*> archives;
  for (const DiscFile& file : tree.files) {
    if (names_file(disc_file_name(file.path), kArchiveFileName)) archives.push_back(&file);
  }
  if (archives.empty()) return refused("no TUNE_BK.DS in the disc image.", image);
  if (archives.size() > 1) {
    std::sort(archives.begin(), archives.end(), [](const DiscFile* a, const DiscFile* b) { return a->path < b->path; });
    const auto shown = [](const DiscFile* file) { return image_path("", file->path).substr(1); };
    return refused(
        "more than one TUNE_BK.DS in the disc image: " + shown(archives[0]) + " and " + shown(archives[1]) + ".",
        image);
  }
  const DiscFile* archive = archives.front();
  const std::string_view folder = disc_folder(archive->path);
  const DiscFile* catalogue = file_in(tree, folder, kCatalogueFileName);
  if (catalogue == nullptr) catalogue = image_catalogue_at_top(sectors, tree);
  game.data_path = image_path(image, archive->path);
  if (catalogue == nullptr) return cant_open(image_path(image, std::string(folder) + kCatalogueFileName));
  game.catalogue_path = image_path(image, catalogue->path);
  game.data_file_path = image;
  game.catalogue_file_path = image;
  game.data = ByteSource(sectors, *archive);
  game.catalogue = ByteSource(sectors, *catalogue);
  game.image_structure = tree.structure;
  return {};
}

}  // namespace

GameOpening open_game(const std::string& data_argument, GameFiles& game, GameAccess access) {
  if (platform::is_folder(data_argument)) return open_folder_game(data_argument, game, access);
  game.data_file = open_input(data_argument, access);
  // A file that can be read but not written is named as the one at fault.
  if (!game.data_file && access == GameAccess::Update && platform::open_for_reading(data_argument)) {
    return cant_open(data_argument);
  }
  if (game.data_file) {
    DiscSectors sectors;
    ImageNotes notes;
    const ImageKind kind = identify_image(game.data_file.get(), sectors, &notes);
    // Music goes back only into the plain sectors of an image.
    if (kind == ImageKind::Iso && sectors.compressed && access == GameAccess::Update) {
      return refused(std::string("compressed disc image: music goes back only into a plain one (") +
                         sectors.compressed->way_back() + ").",
                     data_argument);
    }
    switch (kind) {
      case ImageKind::NotAnImage: break;
      case ImageKind::Compressed:
        return refused("compressed file (" + std::string(notes.compression) + "): unpack it first.", data_argument);
      case ImageKind::Broken: return refused("disc image broken: " + notes.problem + ".", data_argument);
      case ImageKind::OtherVolume: return refused("no ISO 9660 volume in the disc image.", data_argument);
      case ImageKind::Iso: return open_image_game(data_argument, sectors, game);
    }
  }
  // The archive itself, with the catalogue beside it: the catalogue is asked for first.
  game.data_path = data_argument;
  // A data argument that is not there is the one named, not the catalogue it
  // would have had.
  if (!game.data_file && platform::path_kind(data_argument) == platform::PathKind::Nothing) {
    return cant_open(data_argument);
  }
  game.catalogue_path = find_catalogue_for(data_argument);
  if (platform::path_kind(game.catalogue_path) == platform::PathKind::Nothing) {
    const std::string on_disc = catalogue_of_disc_above(data_argument);
    if (!on_disc.empty()) game.catalogue_path = on_disc;
  }
  game.data_file_path = game.data_path;
  game.catalogue_file_path = game.catalogue_path;
  game.catalogue_file = open_input(game.catalogue_path, access);
  if (!game.catalogue_file) return cant_open(game.catalogue_path);
  if (!game.data_file) return cant_open(data_argument);
  game.data = ByteSource(game.data_file.get());
  game.catalogue = ByteSource(game.catalogue_file.get());
  return {};
}

}  // namespace tavrik
