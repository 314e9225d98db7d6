#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace tavrik::platform {

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens an existing file for binary reading; null on failure.
FileHandle open_for_reading(const std::string& path);

// Creates (or empties) a file for binary writing; null on failure.
FileHandle create_for_writing(const std::string& path);

// Removes a file; used to take away an output that could not be finished.
void remove_file(const std::string& path);

// Positions a stream at a byte offset from its start; true on success.
bool seek_to(std::FILE* file, std::uint64_t offset);

// The stream's position from its start, or -1 when it cannot be told.
std::int64_t tell_position(std::FILE* file);

}  // namespace tavrik::platform
