/*
 * Checks a WAV file given to the tool and finds where its samples lie. The 12-byte RIFF header is
 * read through the caller's ReadAt, then chunks are walked up to the end the RIFF size gives, each
 * size tested against that end before anything is read. A format chunk of the wanted PCM shape and
 * exactly one data chunk of whole frames must appear. Any refusal carries a reason, with zero
 * offset and size.
 */
#include "stream/wav_input.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "util/little_endian.h"

namespace tavrik {
namespace {

constexpr std::size_t kChunkHeaderSize = 8;
constexpr std::size_t kRiffHeaderSize = 12;
constexpr std::size_t kShortestFormat = 16;
// Also the most of any format chunk that is read.
constexpr std::size_t kExtensibleFormat = 40;
// How many chunks are walked before the file counts as broken.
constexpr int kMostChunks = 1'000;

constexpr std::uint16_t kPcm = 1;
constexpr std::uint16_t kFloat = 3;
constexpr std::uint16_t kExtensible = 0xFFFE;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint32_t kRate = 44'100;
constexpr std::uint16_t kBits = 16;
constexpr std::uint16_t kFrameBytes = kChannels * kBits / 8;
constexpr std::size_t kSubFormatOffset = 24;  // in an extensible format chunk
// The sub-format is a GUID whose first two bytes are the format tag and whose
// other fourteen are these, for every format a tag names.
constexpr std::array<std::uint8_t, 14> kSubFormatTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

constexpr const char* kWanted = "; wanted: 16-bit PCM, stereo, 44,100 Hz";

// Compares only the tag's length; every caller passes a four-character tag.
bool is(const std::uint8_t* at, std::string_view tag) { return std::memcmp(at, tag.data(), tag.size()) == 0; }

// A non-empty problem is what marks the refusal; offset and size stay zero.
WavInput refused(const std::string& what) { return {0, 0, what}; }

// What the format chunk describes, in a few words, when it is not what is wanted.
std::string described(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  std::string text;
  if (format == kFloat) {
    text = std::to_string(bits) + "-bit float";
  } else if (format == kPcm) {
    text = std::to_string(bits) + "-bit PCM";
  } else {
    text = "format " + std::to_string(format);
  }
  // For example, 1 channel gives ", mono" and 6 give ", 6 channels".
  text += channels == 1 ? ", mono" : channels == 2 ? ", stereo" : ", " + std::to_string(channels) + " channels";
  return text + ", " + std::to_string(rate) + " Hz";
}

}  // namespace

WavInput read_wav_input(const ReadAt& read_at, std::uint64_t file_size) {
  std::array<std::uint8_t, kRiffHeaderSize> riff{};
  if (file_size < kRiffHeaderSize || read_at(0, riff) != riff.size() || !is(riff.data(), "RIFF") ||
      !is(riff.data() + 8, "WAVE")) {
    return refused(std::string("not a RIFF WAVE file") + kWanted);
  }
  // A file cut short says so in its RIFF size; a longer file may carry trailing bytes.
  const std::uint64_t riff_end = kChunkHeaderSize + std::uint64_t{read_u32le(riff.data() + 4)};
  if (riff_end > file_size) return refused("the file is shorter than its header says (cut short?)");
  bool have_format = false;
  bool have_data = false;
  WavInput input;
  std::uint64_t at = kRiffHeaderSize;
  // A tail too short for a chunk header ends the walk quietly; this test also keeps body within
  // riff_end for the size check below.
  for (int chunks = 0; at + kChunkHeaderSize <= riff_end; ++chunks) {
    if (chunks == kMostChunks) return refused("too many chunks");
    std::array<std::uint8_t, kChunkHeaderSize> header{};
    if (read_at(at, header) != header.size()) return refused("the file cannot be read");
    const std::uint64_t size = read_u32le(header.data() + 4);
    const std::uint64_t body = at + kChunkHeaderSize;
    // Written as a subtraction so it cannot overflow; a chunk ending exactly at riff_end is
    // accepted.
    if (size > riff_end - body) return refused("a chunk runs past the file's end");
    if (is(header.data(), "fmt ")) {
      std::array<std::uint8_t, kExtensibleFormat> format{};
      if (size < kShortestFormat) return refused("its format chunk is too short");
      // At most 40 bytes are read; the rest of a longer chunk is passed over by the step at the
      // loop's end.
      const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, format.size()));
      if (read_at(body, std::span(format).first(wanted)) != wanted) return refused("the file cannot be read");
      std::uint16_t tag = read_u16le(format.data());
      const std::uint16_t channels = read_u16le(format.data() + 2);
      const std::uint32_t rate = read_u32le(format.data() + 4);
      const std::uint16_t block = read_u16le(format.data() + 12);
      const std::uint16_t bits = read_u16le(format.data() + 14);
      if (tag == kExtensible) {
        if (size < kExtensibleFormat) return refused("its extensible format chunk is too short");
        // The real format tag is the first two bytes of the sub-format GUID.
        tag = read_u16le(format.data() + kSubFormatOffset);
        if (!std::equal(kSubFormatTail.begin(), kSubFormatTail.end(), format.begin() + kSubFormatOffset + 2)) {
          return refused(std::string("its extensible format names an unknown sub-format") + kWanted);
        }
      }
      if (tag != kPcm || channels != kChannels || rate != kRate || bits != kBits) {
        return refused(described(tag, channels, rate, bits) + kWanted);
      }
      // Checked after the fields above, so a wrong format is described before a wrong frame size.
      if (block != kFrameBytes) return refused("its format chunk says " + std::to_string(block) + " bytes a frame");
      have_format = true;
    } else if (is(header.data(), "data")) {
      if (have_data) return refused("it holds two data chunks");
      // A 10-byte data chunk leaves 2 bytes of a 4-byte frame and is refused.
      if (size % kFrameBytes != 0) return refused("its samples end inside a frame");
      input.data_offset = body;
      input.data_size = size;
      have_data = true;
    }
    // A 7-byte chunk whose body starts at 20 sends the walk to 28; padding past riff_end simply
    // ends the loop.
    at = body + size + (size & 1);  // chunks are padded to an even length
  }
  // Checked only after the walk, so a data chunk may come before the format chunk.
  if (!have_format) return refused(std::string("it has no format chunk") + kWanted);
  if (!have_data) return refused("it holds no samples (no data chunk)");
  return input;
}

}  // namespace tavrik
