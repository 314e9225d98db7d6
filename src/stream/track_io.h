#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_io.h"

namespace tavrik {

// The data file, open for the whole walk, with its path as typed for messages.
struct DataFile {
  std::FILE* stream = nullptr;
  std::string path;
};

// One track of the catalogue, as the writers take it: its name as stored (folder
// parts may use '\\'), and where its bytes lie in the data file.
struct Track {
  std::string name;
  std::uint32_t data_offset = 0;
  std::uint32_t size = 0;
};

// Whether a writer finished its track; the walk turns failures into the exit status.
enum class TrackOutcome { Written, Failed };

// The extraction writers end their messages with a line end; the WAV writer, which
// speaks in the middle of a progress line, begins them with one instead.
enum class MessageStyle { EndsLine, StartsLine };

// Prints "error : <what>" with an optional detail in parentheses, in the given style.
void report_error(MessageStyle style, const char* what, const std::string& detail);
void report_error(MessageStyle style, const char* what);

// False, after reporting "unsafe file name." with the path, when the name would put
// the file outside the output folder.
bool usable_track_name(std::string_view name, const std::string& path, MessageStyle style);

// Reads up to dest.size() bytes; the part the read did not reach is zeroed, so no
// byte of an earlier block can reach an output. Returns the bytes really read.
std::size_t read_zero_filled(std::FILE* stream, std::span<std::uint8_t> dest);

// An output file being written; an output that cannot be finished is removed.
struct TrackOutput {
  platform::FileHandle file;
  std::string path;
};

// Creates the output; on failure reports "can't create file." and returns false.
bool create_output(TrackOutput& output, std::string path, MessageStyle style);

// Writes all bytes and flushes them, so that they have reached the file; false on failure.
bool write_bytes(std::FILE* file, std::span<const std::uint8_t> bytes);

// Writes all bytes; on failure reports "can't write file.", removes the file and returns false.
bool write_output(TrackOutput& output, std::span<const std::uint8_t> bytes, MessageStyle style);

// Closes the output; a failed close is a failed write.
bool finish_output(TrackOutput& output, MessageStyle style);

// Closes and removes an output that cannot be finished.
void abandon_output(TrackOutput& output);

}  // namespace tavrik
