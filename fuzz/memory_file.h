#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

// The bytes as a real file in memory (memfd), open for reading: the readers ask
// the system for a file's size, which a memory stream (fmemopen) has none of.
// Null when it cannot be made; the caller closes it.
inline std::FILE* memory_file(const std::uint8_t* data, std::size_t size) {
  const int descriptor = memfd_create("fuzz-input", 0);
  if (descriptor < 0) return nullptr;
  std::FILE* file = fdopen(descriptor, "w+b");
  if (file == nullptr) {
    close(descriptor);
    return nullptr;
  }
  if (std::fwrite(data, 1, size, file) != size || std::fflush(file) != 0) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}
