#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_io.h"
#include "stream/stream_layout.h"

namespace tavrik {

// The data file, open for the whole walk, with its path as typed for messages, and
// the catalogue file, open too: no output may take the place of either.
struct DataFile {
  std::FILE* stream = nullptr;
  std::string path;
  std::FILE* catalogue = nullptr;
  // Whether raw copies go through the kernel's file-to-file copy; once the system
  // refuses it, the rest of the run reads and writes instead.
  bool kernel_copy = true;
};

// One track of the catalogue, as the writers take it: its name as stored (folder
// parts may use '\\'), and where its bytes lie in the data file.
struct Track {
  std::string name;
  std::uint32_t data_offset = 0;
  std::uint32_t size = 0;
};

// The folder a run writes to (empty for the current folder, otherwise ending in a
// separator) and what the run has published there, so that no file of the run is
// replaced by another track's.
class OutputFolder {
 public:
  explicit OutputFolder(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }

  // True when this run has published a track with another offset or size at this
  // path, spelled so or reached another way: a name that differs only in case on a
  // file system that ignores case, or a folder link. The same entry listed twice may
  // be written again.
  bool taken_by_another_track(const std::string& file_path, const Track& track) const;
  // Records the file now at the path, which replaced `replaced` if anything stood there.
  void note_published(const std::string& file_path, const Track& track,
                      const std::optional<platform::FileIdentity>& replaced);

  // A number for the next temporary file, unique within the run.
  unsigned next_temporary_number() { return temporaries_++; }

 private:
  using Entry = std::pair<std::uint32_t, std::uint32_t>;  // offset and size
  std::string path_;
  std::map<std::string, Entry> published_names_;
  std::map<platform::FileIdentity, Entry> published_files_;
  unsigned temporaries_ = 0;
};

// Makes the output folder with its parents where nothing stands at its path, as
// "mkdir -p" does; a folder or a link there is used as it is. False when it cannot
// be made (a file in the way, no permission).
bool make_output_folder(const std::string& folder);

// Whether a writer finished its track; the walk turns failures into the exit status.
enum class TrackOutcome { Written, Failed };

// The extraction writers end their messages with a line end; the WAV writer, which
// speaks in the middle of a progress line, begins them with one instead.
enum class MessageStyle { EndsLine, StartsLine };

// Prints "error : <what>" with an optional detail in parentheses, in the given style.
// Control bytes of the detail are shown as '?'.
void report_error(MessageStyle style, const char* what, const std::string& detail);
void report_error(MessageStyle style, const char* what);

// A track's name as the file system is to take it: path text made from the
// catalogue's bytes (converted from the ANSI code page on Windows), or the bytes as
// they are where the code page has no character for them, which no file may take.
struct OutputName {
  std::string text;
  bool convertible = true;
};
OutputName output_name(std::string_view stored);

// False, after reporting "unsafe file name." with the path, when the name (or the
// part of it that names the file) could not be converted, would put the file
// outside the output folder, or holds control bytes.
bool usable_track_name(const OutputName& name, std::string_view part, const std::string& path, MessageStyle style);

// False, after reporting why, when the track may not be written at this path: the
// path is the data file or the catalogue ("unsafe file name."), or this run has
// published another track there ("file name used twice."). Checked before any byte
// of the track is read.
bool output_allowed(const DataFile& data, const OutputFolder& folder, const Track& track, const std::string& path,
                    MessageStyle style);

// Reads up to dest.size() bytes; the part the read did not reach is zeroed, so no
// byte of an earlier block can reach an output. Returns the bytes really read.
std::size_t read_zero_filled(std::FILE* stream, std::span<std::uint8_t> dest);

// Reads a track block by block, as the interleaved and WAV writers take it:
// ceil(size / 409,600) blocks from its data offset, the last one read whole even
// where the track ends inside it. Only the gate limits what of the data after the
// track is used, so only bytes of the track itself that cannot be read are a read
// failure; the block in which that happens is still handed over, zero-filled, and
// is the last.
class TrackBlocks {
 public:
  TrackBlocks(DataFile& data, const Track& track);

  // Reads the next block into `block`; false when the track has no more.
  bool next(std::span<std::uint8_t, kStreamBlockSize> block);

  bool read_failed() const { return read_failed_; }

 private:
  std::FILE* stream_;
  std::uint32_t size_;
  std::uint64_t read_ = 0;
  bool read_failed_ = false;
  bool done_ = false;
};

// An output being written. It is written under a temporary name beside its final
// name and takes the final name only once complete; until then an earlier file of
// that name stays as it was. An output dropped unfinished removes its temporary file.
class TrackOutput {
 public:
  TrackOutput() = default;
  ~TrackOutput();
  TrackOutput(const TrackOutput&) = delete;
  TrackOutput& operator=(const TrackOutput&) = delete;

  std::FILE* file() const { return file_.get(); }
  const std::string& path() const { return path_; }

  // Creates the temporary file; on failure reports "can't create file." with the
  // final path and returns false. What would keep the final file from being made (a
  // folder or a read-only file in its place, a missing folder, no permission) is
  // found here, before the track is read.
  bool create(OutputFolder& folder, const Track& track, std::string path, MessageStyle style);

  // Writes all bytes; on failure reports "can't write file.", abandons the output
  // and returns false.
  bool write(std::span<const std::uint8_t> bytes, MessageStyle style);

  // Abandons the output and reports "can't write file." with its final path.
  void fail(MessageStyle style);

  // Positions the file at its end, after bytes written around the stream; false on failure.
  bool seek_to_end();

  // Closes the file and gives it its final name; a failure of either is a failed
  // write, reported, and the output is abandoned.
  bool publish(MessageStyle style);

  // Closes and removes the temporary file.
  void abandon();

 private:
  platform::FileHandle file_;
  std::string path_;
  std::string temporary_;
  OutputFolder* folder_ = nullptr;
  const Track* track_ = nullptr;
};

// Writes all bytes and flushes them, so that they have reached the file; false on failure.
bool write_bytes(std::FILE* file, std::span<const std::uint8_t> bytes);

}  // namespace tavrik
