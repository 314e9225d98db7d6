#include "output/output_folder.h"

#include <optional>

#include "platform/paths.h"

namespace tavrik {
namespace {

// Makes each folder of the path that ends at a separator in [from, end) and does
// not exist yet; one that cannot be made shows when its file or folder is made.
void make_missing_folders(const std::string& path, std::size_t from, std::size_t end) {
  for (std::size_t at = from; at < end; ++at) {
    if (!platform::is_separator(path[at])) continue;
    const std::string folder = path.substr(0, at);
    if (platform::path_kind(folder) == platform::PathKind::Nothing) platform::make_folder(folder);
  }
}

}  // namespace

bool OutputFolder::taken_by_another_track(const std::string& file_path, const Track& track) const {
  const Entry entry{track.data_offset, track.size};
  const auto by_name = published_names_.find(platform::comparable_path(file_path));
  if (by_name != published_names_.end() && by_name->second != entry) return true;
  platform::FileIdentity identity;
  if (!identity_at_(file_path, identity)) return false;
  const auto by_file = published_files_.find(identity);
  return by_file != published_files_.end() && by_file->second != entry;
}

Refusal refusal_of_name(const OutputName& name, std::string_view used_part, std::string_view below_folder) {
  if (!name.convertible || !is_safe_track_name(used_part)) return Refusal::UnsafeName;
  if (platform::has_name_too_long(below_folder)) return Refusal::NameTooLong;
  return Refusal::None;
}

Refusal OutputFolder::admit(const OutputRequest& request, const Track& track) const {
  const Refusal by_name =
      refusal_of_name(request.name, request.used_part, std::string_view(request.path).substr(path_.size()));
  if (by_name != Refusal::None) return by_name;
  if ((data_ != nullptr && platform::is_same_file(request.path, data_)) ||
      (catalogue_ != nullptr && platform::is_same_file(request.path, catalogue_))) {
    return Refusal::UnsafeName;
  }
  if (taken_by_another_track(request.path, track)) return Refusal::NameUsedTwice;
  return Refusal::None;
}

Refusal OutputFolder::create(AtomicOutput& output, const std::string& path) {
  // The folders of the track's name below the output folder (a track named
  // "bgm\\title.bin" needs "bgm"); the name has been found safe, so none of them
  // lies outside it. A separator right after the output folder would begin the
  // name: such names are refused.
  make_missing_folders(path, path_.size() + 1, platform::folder_part_length(path));
  const platform::PathKind in_place = platform::path_kind(path);
  if (in_place == platform::PathKind::Folder || in_place == platform::PathKind::ReadOnlyFile) {
    return Refusal::CantCreate;
  }
  return output.create(path, temporaries_) ? Refusal::None : Refusal::CantCreate;
}

Refusal OutputFolder::open(AtomicOutput& output, const OutputRequest& request, const Track& track) {
  const Refusal refusal = admit(request, track);
  return refusal != Refusal::None ? refusal : create(output, request.path);
}

bool OutputFolder::publish(AtomicOutput& output, const Track& track) {
  platform::FileIdentity replaced_identity;
  std::optional<platform::FileIdentity> replaced;
  if (identity_at_(output.path(), replaced_identity)) replaced = replaced_identity;
  if (!output.commit()) return false;
  const Entry entry{track.data_offset, track.size};
  published_names_[platform::comparable_path(output.path())] = entry;
  // The replaced file is gone: its number may be given to another file.
  if (replaced) published_files_.erase(*replaced);
  platform::FileIdentity identity;
  if (identity_at_(output.path(), identity)) published_files_[identity] = entry;
  return true;
}

bool make_output_folder(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && platform::is_separator(path.back())) path.pop_back();
  const platform::PathKind kind = platform::path_kind(path);
  if (kind == platform::PathKind::Folder || kind == platform::PathKind::Link) return true;
  if (kind != platform::PathKind::Nothing) return false;
  make_missing_folders(path, 1, path.size());
  platform::make_folder(path);
  return platform::path_kind(path) == platform::PathKind::Folder;
}

}  // namespace tavrik
