#include "stream/track_io.h"

#include <cstring>

#include "stream/output_name.h"
#include "util/console.h"

namespace tavrik {

void report_error(MessageStyle style, const char* what, const std::string& detail) {
  if (style == MessageStyle::EndsLine) {
    print("error : %s (%s)\n", what, detail.c_str());
  } else {
    print("\nerror : %s (%s)", what, detail.c_str());
  }
}

void report_error(MessageStyle style, const char* what) {
  if (style == MessageStyle::EndsLine) {
    print("error : %s\n", what);
  } else {
    print("\nerror : %s", what);
  }
}

bool usable_track_name(std::string_view name, const std::string& path, MessageStyle style) {
  if (is_safe_track_name(name)) return true;
  report_error(style, "unsafe file name.", path);
  return false;
}

std::size_t read_zero_filled(std::FILE* stream, std::span<std::uint8_t> dest) {
  const std::size_t got = std::fread(dest.data(), 1, dest.size(), stream);
  if (got < dest.size()) std::memset(dest.data() + got, 0, dest.size() - got);
  return got;
}

bool create_output(TrackOutput& output, std::string path, MessageStyle style) {
  output.path = std::move(path);
  output.file = platform::create_for_writing(output.path);
  if (output.file) return true;
  report_error(style, "can't create file.", output.path);
  return false;
}

void abandon_output(TrackOutput& output) {
  output.file.reset();
  platform::remove_file(output.path);
}

// Flushed at once, so that a write's dot stands for bytes that reached the file.
bool write_bytes(std::FILE* file, std::span<const std::uint8_t> bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
}

bool write_output(TrackOutput& output, std::span<const std::uint8_t> bytes, MessageStyle style) {
  if (write_bytes(output.file.get(), bytes)) return true;
  abandon_output(output);
  report_error(style, "can't write file.", output.path);
  return false;
}

bool finish_output(TrackOutput& output, MessageStyle style) {
  // Buffered bytes reach the disk only now, so a full disk may show here first.
  const bool flushed = std::fflush(output.file.get()) == 0;
  const bool closed = std::fclose(output.file.release()) == 0;
  if (flushed && closed) return true;
  platform::remove_file(output.path);
  report_error(style, "can't write file.", output.path);
  return false;
}

}  // namespace tavrik
