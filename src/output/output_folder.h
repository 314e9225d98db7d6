#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "catalogue/track.h"
#include "output/atomic_output.h"
#include "output/track_name.h"
#include "platform/file_io.h"

namespace tavrik {

// Why a track gets no output.
enum class Refusal {
  None,
  UnsafeName,     // the name leaves the folder, holds control bytes, or names an input
  NameUsedTwice,  // this run published another track at that file
  NameTooLong,    // a name of the path is longer than a file system takes
  CantCreate,     // a folder or read-only file in the way, a missing folder, no permission
};

// What a writer asks of the folder for a track: its final path, and the name and
// the part of it that the path takes (the WAV writer takes the name part alone).
struct OutputRequest {
  const OutputName& name;
  std::string_view used_part;
  const std::string& path;
};

// Whether the name alone keeps a track from having a file, wherever it is written:
// UnsafeName (no path text for it, or the part used leaves the folder or holds
// control bytes), NameTooLong (a name of the path below the folder is longer than
// a file system takes), else None.
Refusal refusal_of_name(const OutputName& name, std::string_view used_part, std::string_view below_folder);

// The folder a run writes to (empty for the current folder, otherwise ending in a
// separator): the inputs no output may replace, what the run has published there,
// so that no file of the run is replaced by another track's, and the numbering of
// temporary files.
class OutputFolder {
 public:
  // `inputs` are the data file and the catalogue, open for the whole run (either may be null).
  explicit OutputFolder(std::string path, std::FILE* data = nullptr, std::FILE* catalogue = nullptr)
      : path_(std::move(path)), data_(data), catalogue_(catalogue) {}
  const std::string& path() const { return path_; }

  // Whether the track may have a file at the request's path, checked before any of
  // it is read: the name is usable and stays inside, the path is no input, and
  // this run has published no other track there.
  Refusal admit(const OutputRequest& request, const Track& track) const;

  // Makes the folders the path needs below the output folder and creates the
  // output's temporary file; CantCreate when the final file could not be made (a
  // folder or read-only file in its place, a missing folder, no permission).
  Refusal create(AtomicOutput& output, const std::string& path);

  // Admits, then creates: the two steps of a writer that needs nothing in between.
  Refusal open(AtomicOutput& output, const OutputRequest& request, const Track& track);

  // Commits the output and records its file as the track's; false when it failed.
  bool publish(AtomicOutput& output, const Track& track);

  // How the file at a path is told from every other: platform::identity_at, unless
  // a test sets another, to give a new file the identity of one replaced (which the
  // system does when it reuses a number, but not at a test's will).
  using IdentityLookup = std::function<bool(const std::string& path, platform::FileIdentity& identity)>;
  void look_up_identities_with(IdentityLookup lookup) { identity_at_ = std::move(lookup); }

 private:
  using Entry = std::pair<std::uint32_t, std::uint32_t>;  // offset and size
  // True when this run has published a track with another offset or size at this
  // path, spelled so or reached another way: a name that differs only in case on a
  // file system that ignores case, or a folder link. The same entry listed twice may
  // be written again.
  bool taken_by_another_track(const std::string& file_path, const Track& track) const;

  std::string path_;
  std::FILE* data_;
  std::FILE* catalogue_;
  std::map<std::string, Entry> published_names_;
  std::map<platform::FileIdentity, Entry> published_files_;
  TemporaryNumbers temporaries_;
  IdentityLookup identity_at_ = platform::identity_at;
};

// Makes the output folder with its parents where nothing stands at its path, as
// "mkdir -p" does; a folder or a link there is used as it is. False when it cannot
// be made (a file in the way, no permission).
bool make_output_folder(const std::string& folder);

}  // namespace tavrik
