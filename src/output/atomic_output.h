#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "platform/file_io.h"

namespace tavrik {

// The temporary name of an output beside its final path:
// ".<name>.<process>-<number>.part", hidden, and unique to the process.
std::string temporary_path_for(const std::string& path, unsigned long process, unsigned number);

// Numbers for temporary files, unique within the run.
class TemporaryNumbers {
 public:
  unsigned next() { return next_++; }

 private:
  unsigned next_ = 0;
};

// A file that appears under its final path whole or not at all. It is written
// where it has no name yet, where the system allows that (a kill leaves nothing
// behind), else under a temporary name beside that path, and takes the final name
// only when committed; until then an earlier file of that name stays as it was.
// While a temporary file exists, an interrupt removes it; an output dropped
// uncommitted removes it too.
class AtomicOutput {
 public:
  AtomicOutput() = default;
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // Creates the temporary file for the final path, passing over temporary names
  // that something already holds; false when none could be created.
  bool create(std::string path, TemporaryNumbers& numbers);

  std::FILE* file() const { return file_.get(); }
  const std::string& path() const { return path_; }
  bool is_open() const { return file_ != nullptr; }

  // Writes all bytes; on failure abandons the output and returns false.
  bool write(std::span<const std::uint8_t> bytes);

  // Positions the file at its end, after bytes written around the stream; false on failure.
  bool seek_to_end();

  // Closes the file and gives it its final name; on failure of either the output
  // is abandoned and false returned.
  bool commit();

  // Closes and removes the temporary file.
  void abandon();

 private:
  bool name_temporary(TemporaryNumbers& numbers, bool unnamed);

  platform::FileHandle file_;
  std::string path_;
  std::string temporary_;
  bool unnamed_ = false;  // written with no name yet
  TemporaryNumbers* numbers_ = nullptr;
};

}  // namespace tavrik
