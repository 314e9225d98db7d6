#pragma once

#include <cstdint>

namespace tavrik {

// Every multi-byte field tavrik reads or writes is little-endian; these are the
// only places that put one together or take one apart.

// The 32-bit value stored at `at`, lowest byte first.
inline std::uint32_t read_u32le(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// The 16-bit value stored at `at`, lowest byte first.
// ISO 9660 keeps some fields in big-endian order only.
inline std::uint32_t read_u32be(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
         static_cast<std::uint32_t>(at[2]) << 8 | at[3];
}

inline std::uint16_t read_u16le(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

// Stores a 32-bit value at `at`, lowest byte first.
inline void write_u32le(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
  at[2] = static_cast<std::uint8_t>(value >> 16);
  at[3] = static_cast<std::uint8_t>(value >> 24);
}

// Stores a 16-bit sample at `at`, lowest byte first.
inline void write_s16le(std::uint8_t* at, std::int16_t sample) {
  const auto value = static_cast<std::uint16_t>(sample);
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

// The 16-bit sample stored at `at`, lowest byte first.
inline std::int16_t read_s16le(const std::uint8_t* at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | at[1] << 8));
}

// The 64-bit value stored at `at`, lowest byte first.
inline std::uint64_t read_u64le(const std::uint8_t* at) {
  return static_cast<std::uint64_t>(read_u32le(at)) | static_cast<std::uint64_t>(read_u32le(at + 4)) << 32;
}

// Stores a 64-bit value at `at`, lowest byte first.
inline void write_u64le(std::uint8_t* at, std::uint64_t value) {
  write_u32le(at, static_cast<std::uint32_t>(value));
  write_u32le(at + 4, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace tavrik
