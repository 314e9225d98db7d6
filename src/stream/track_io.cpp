#include "stream/track_io.h"

#include <algorithm>
#include <cstring>

#include "platform/interrupt.h"
#include "platform/paths.h"
#include "stream/output_name.h"
#include "util/console.h"

namespace tavrik {
namespace {

// Long names are cut in the temporary name, which must stay within the system's
// limit for a name however long the final one is.
constexpr std::size_t kNameInTemporary = 64;

// How many temporary names a track tries before its output counts as not creatable.
constexpr unsigned kTemporaryAttempts = 100;

bool is_continuation_byte(char c) {
  constexpr unsigned char kContinuationMask = 0xC0;
  constexpr unsigned char kContinuation = 0x80;
  return (static_cast<unsigned char>(c) & kContinuationMask) == kContinuation;
}

// ".<name>.<process>-<number>.part" beside the final name: hidden, and unique to this
// process, so that two runs into one folder never write into one file.
std::string temporary_path_for(const std::string& path, unsigned long process, unsigned number) {
  // Beside the final file as the system sees it: Windows too takes '/' between folders.
  const std::size_t last_separator = path.find_last_of("/\\");
  const std::size_t folder_length = last_separator == std::string::npos ? 0 : last_separator + 1;
  std::size_t kept = std::min(kNameInTemporary, path.size() - folder_length);
  // Cut at a character's start, never inside a UTF-8 sequence.
  while (kept > 0 && kept < path.size() - folder_length && is_continuation_byte(path[folder_length + kept])) --kept;
  const std::string name = path.substr(folder_length, kept);
  return path.substr(0, folder_length) + "." + name + "." + std::to_string(process) + "-" + std::to_string(number) +
         ".part";
}

// Makes the folders of the path that lie below the output folder and do not exist
// yet (a track named "bgm\\title.bin" needs "bgm"); the output folder itself must
// exist. The name has been found safe, so none of them lies outside it.
void make_track_folders(const std::string& output_folder, const std::string& path) {
  const std::size_t end = platform::folder_part_length(path);
  // A separator right after the output folder would begin the name: such names are refused.
  for (std::size_t at = output_folder.size() + 1; at < end; ++at) {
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
  if (!platform::identity_at(file_path, identity)) return false;
  const auto by_file = published_files_.find(identity);
  return by_file != published_files_.end() && by_file->second != entry;
}

void OutputFolder::note_published(const std::string& file_path, const Track& track,
                                  const std::optional<platform::FileIdentity>& replaced) {
  const Entry entry{track.data_offset, track.size};
  published_names_[platform::comparable_path(file_path)] = entry;
  // The replaced file is gone: its number may be given to another file.
  if (replaced) published_files_.erase(*replaced);
  platform::FileIdentity identity;
  if (platform::identity_at(file_path, identity)) published_files_[identity] = entry;
}

void report_error(MessageStyle style, const char* what, const std::string& detail) {
  const std::string shown = printable_path(detail);
  if (style == MessageStyle::EndsLine) {
    print("error : %s (%s)\n", what, shown.c_str());
  } else {
    print("\nerror : %s (%s)", what, shown.c_str());
  }
}

void report_error(MessageStyle style, const char* what) {
  if (style == MessageStyle::EndsLine) {
    print("error : %s\n", what);
  } else {
    print("\nerror : %s", what);
  }
}

bool make_output_folder(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && platform::is_separator(path.back())) path.pop_back();
  const platform::PathKind kind = platform::path_kind(path);
  if (kind == platform::PathKind::Folder || kind == platform::PathKind::Link) return true;
  if (kind != platform::PathKind::Nothing) return false;
  // A folder on the way that cannot be made shows in the last check.
  for (std::size_t at = 1; at < path.size(); ++at) {
    if (!platform::is_separator(path[at])) continue;
    const std::string parent = path.substr(0, at);
    if (platform::path_kind(parent) == platform::PathKind::Nothing) platform::make_folder(parent);
  }
  platform::make_folder(path);
  return platform::path_kind(path) == platform::PathKind::Folder;
}

OutputName output_name(std::string_view stored) {
  OutputName name;
  name.convertible = platform::path_text_from_name(stored, name.text);
  if (!name.convertible) name.text.assign(stored);
  return name;
}

bool usable_track_name(const OutputName& name, std::string_view part, const std::string& path, MessageStyle style) {
  if (name.convertible && is_safe_track_name(part)) return true;
  report_error(style, "unsafe file name.", path);
  return false;
}

bool output_allowed(const DataFile& data, const OutputFolder& folder, const Track& track, const std::string& path,
                    MessageStyle style) {
  if (platform::is_same_file(path, data.stream) ||
      (data.catalogue != nullptr && platform::is_same_file(path, data.catalogue))) {
    report_error(style, "unsafe file name.", path);
    return false;
  }
  if (folder.taken_by_another_track(path, track)) {
    report_error(style, "file name used twice.", path);
    return false;
  }
  return true;
}

std::size_t read_zero_filled(std::FILE* stream, std::span<std::uint8_t> dest) {
  const std::size_t got = std::fread(dest.data(), 1, dest.size(), stream);
  if (got < dest.size()) std::memset(dest.data() + got, 0, dest.size() - got);
  return got;
}

TrackBlocks::TrackBlocks(DataFile& data, const Track& track) : stream_(data.stream), size_(track.size) {
  read_failed_ = done_ = !platform::seek_to(stream_, track.data_offset);
}

bool TrackBlocks::next(std::span<std::uint8_t, kStreamBlockSize> block) {
  if (done_) return false;
  const std::size_t got = read_zero_filled(stream_, block);
  const std::uint64_t inside_track = std::min<std::uint64_t>(kStreamBlockSize, size_ - read_);
  read_ += kStreamBlockSize;
  read_failed_ = got < inside_track;
  done_ = read_failed_ || read_ >= size_;
  return true;
}

TrackOutput::~TrackOutput() { abandon(); }

bool TrackOutput::create(OutputFolder& folder, const Track& track, std::string path, MessageStyle style) {
  path_ = std::move(path);
  folder_ = &folder;
  track_ = &track;
  make_track_folders(folder.path(), path_);
  const platform::PathKind in_place = platform::path_kind(path_);
  if (in_place != platform::PathKind::Folder && in_place != platform::PathKind::ReadOnlyFile) {
    // A name taken by a file left from a killed run whose process number came round
    // again, or planted there, is passed over: that file is never opened.
    for (unsigned attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
      temporary_ = temporary_path_for(path_, platform::process_number(), folder.next_temporary_number());
      // Named for the interrupt handler before it exists, so that it never outlives a signal.
      platform::set_interrupted_output(temporary_);
      bool name_taken = false;
      file_ = platform::create_new_file(temporary_, name_taken);
      if (file_) return true;
      platform::clear_interrupted_output();
      if (!name_taken) break;
    }
    temporary_.clear();
  }
  report_error(style, "can't create file.", path_);
  return false;
}

void TrackOutput::abandon() {
  if (temporary_.empty()) return;
  file_.reset();
  platform::remove_file(temporary_);
  platform::clear_interrupted_output();
  temporary_.clear();
}

// Flushed at once, so that a write's dot stands for bytes that reached the file.
bool write_bytes(std::FILE* file, std::span<const std::uint8_t> bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
}

bool TrackOutput::write(std::span<const std::uint8_t> bytes, MessageStyle style) {
  if (write_bytes(file_.get(), bytes)) return true;
  fail(style);
  return false;
}

void TrackOutput::fail(MessageStyle style) {
  abandon();
  report_error(style, "can't write file.", path_);
}

bool TrackOutput::seek_to_end() { return platform::seek_to_end(file_.get()); }

// No fsync: the outputs can be made again from the game at any time, and waiting
// for the disk on every file would cost more than the whole extraction. What the
// rename guards against is an interrupted or failed run, not a lost machine.
bool TrackOutput::publish(MessageStyle style) {
  // Buffered bytes reach the disk only now, so a full disk may show here first.
  const bool flushed = std::fflush(file_.get()) == 0;
  const bool closed = std::fclose(file_.release()) == 0;
  platform::FileIdentity replaced_identity;
  std::optional<platform::FileIdentity> replaced;
  if (platform::identity_at(path_, replaced_identity)) replaced = replaced_identity;
  if (flushed && closed && platform::replace_file(temporary_, path_)) {
    platform::clear_interrupted_output();
    temporary_.clear();
    folder_->note_published(path_, *track_, replaced);
    return true;
  }
  fail(style);
  return false;
}

}  // namespace tavrik
