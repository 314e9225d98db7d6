#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tavrik {

// The WAV writer's buffer: a nominal capacity of 1,048,576 bytes plus room for the
// one sample stored before a write. It is written out when a sample arrives while it
// holds more than the nominal capacity, so every write inside a track is
// kWavBufferSize bytes.
constexpr std::size_t kWavNominalCapacity = 1'048'576;
constexpr std::size_t kWavBufferSize = kWavNominalCapacity + 2;

// Copies as many whole samples of the PCM bytes as fit at buffer + fill, advances
// fill, and returns how many bytes were copied.
std::size_t store_pcm(std::span<const std::uint8_t> pcm, std::uint8_t* buffer, std::size_t& fill);

}  // namespace tavrik
