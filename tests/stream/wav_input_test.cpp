/*
 * Tests the WAV reader on files built in memory. Small builders assemble chunks, a format chunk
 * (plain or extensible) and a RIFF wrapper. A reader callback serves byte ranges from the vector.
 * Each case checks either that the file is taken, with the expected data offset and size, or that
 * the problem message starts with the expected text.
 */
#include "stream/wav_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "util/little_endian.h"

namespace tavrik {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An 8-byte header (tag, then the unpadded body size) followed by the body; an odd body gets one
// zero pad byte. A 3-byte body takes 12 bytes.
Bytes chunk(const char* tag, const Bytes& body) {
  Bytes bytes(8 + body.size() + body.size() % 2, 0);  // padded to an even length
  std::memcpy(bytes.data(), tag, 4);
  write_u32le(bytes.data() + 4, static_cast<std::uint32_t>(body.size()));
  std::copy(body.begin(), body.end(), bytes.begin() + 8);
  return bytes;
}

Bytes format(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
             std::uint16_t sub_format = 0) {
  Bytes body(tag == 0xFFFE ? 40 : 16);
  // Bytes per frame, such as 2 × 16 / 8 = 4 for 16-bit stereo. The byte rate written below is then
  // 44,100 × 4 = 176,400.
  const auto block = static_cast<std::uint16_t>(channels * bits / 8);
  body[0] = static_cast<std::uint8_t>(tag);
  body[1] = static_cast<std::uint8_t>(tag >> 8);
  body[2] = static_cast<std::uint8_t>(channels);
  write_u32le(body.data() + 4, rate);
  write_u32le(body.data() + 8, rate * block);
  body[12] = static_cast<std::uint8_t>(block);
  body[14] = static_cast<std::uint8_t>(bits);
  // The extensible layout adds its extension size (22) at 16 and the sub-format code at 24. The
  // fixed 14 bytes from 26 complete the 16-byte sub-format identifier after its first two bytes.
  if (tag == 0xFFFE) {
    body[16] = 22;
    body[24] = static_cast<std::uint8_t>(sub_format);
    constexpr std::uint8_t kTail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::copy(std::begin(kTail), std::end(kTail), body.begin() + 26);
  }
  return chunk("fmt ", body);
}

Bytes riff(const std::vector<Bytes>& chunks) {
  Bytes bytes = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (const Bytes& c : chunks) bytes.insert(bytes.end(), c.begin(), c.end());
  // The RIFF size counts everything after the tag and the size field itself, hence the 8.
  write_u32le(bytes.data() + 4, static_cast<std::uint32_t>(bytes.size() - 8));
  return bytes;
}

WavInput read(const Bytes& file) {
  return read_wav_input(
      [&](std::uint64_t offset, std::span<std::uint8_t> into) {
        if (offset >= file.size()) return std::size_t{0};
        const std::size_t count = std::min<std::size_t>(into.size(), file.size() - offset);
        std::memcpy(into.data(), file.data() + offset, count);
        return count;
      },
      file.size());
}

// What the tool writes is taken, its chunks in any order and with others among
// them; anything else is refused with what it is and what is wanted.
TEST(WavInput, TakesStereo16BitPcmAt44100AndNothingElse) {
  const Bytes samples(400, 7);
  const Bytes good_format = format(1, 2, 44'100, 16);
  const Bytes data = chunk("data", samples);
  Bytes cut = riff({good_format, data});
  // Dropping the last 10 bytes leaves the RIFF size claiming more than the file holds.
  cut.resize(cut.size() - 10);
  Bytes lying = riff({good_format, data});
  // 12 bytes of RIFF header plus the 24-byte format chunk put the data tag at 36 and its size at
  // 40. 100,000 is far past the file.
  write_u32le(lying.data() + 40, 100'000);  // the data chunk's size
  Bytes trailing = riff({good_format, data});
  // Bytes after the RIFF chunk must be ignored, not refused.
  trailing.insert(trailing.end(), 100, 0);
  const struct {
    const char* what;
    Bytes file;
    std::string problem;  // the start of it; empty when taken
    // Where the samples start when taken. Plain is 12 + 24 + 8 = 44. Data first is 12 + 8 = 20. A
    // padded 3-byte chunk first is 12 + 12 + 24 + 8 = 56. Extensible is 12 + 48 + 8 = 68.
    std::uint64_t data_offset;
  } cases[] = {
      {"plain", riff({good_format, data}), "", 44},
      {"data first, then a list and the format", riff({data, chunk("LIST", Bytes(13, 1)), good_format}), "", 20},
      {"an odd chunk padded", riff({chunk("junk", Bytes(3, 1)), good_format, data}), "", 56},
      {"extensible PCM", riff({format(0xFFFE, 2, 44'100, 16, 1), data}), "", 68},
      {"bytes after the RIFF chunk", trailing, "", 44},
      {"mono", riff({format(1, 1, 44'100, 16), data}), "16-bit PCM, mono, 44100 Hz; wanted", 0},
      {"48 kHz", riff({format(1, 2, 48'000, 16), data}), "16-bit PCM, stereo, 48000 Hz; wanted", 0},
      {"24-bit", riff({format(1, 2, 44'100, 24), data}), "24-bit PCM, stereo, 44100 Hz; wanted", 0},
      {"float", riff({format(3, 2, 44'100, 32), data}), "32-bit float, stereo, 44100 Hz; wanted", 0},
      {"extensible float", riff({format(0xFFFE, 2, 44'100, 32, 3), data}), "32-bit float", 0},
      {"extensible, PCM's tag in another GUID",
       riff({[&] {
               Bytes other = format(0xFFFE, 2, 44'100, 16, 1);
               // Past the 8-byte chunk header, 26 + 13 is the last byte of the fixed identifier
               // tail. Flipping it keeps the PCM code but breaks the identifier.
               other[8 + 26 + 13] ^= 0xFF;
               return other;
             }(),
             data}),
       "its extensible format names an unknown sub-format", 0},
      {"cut short", cut, "the file is shorter than its header says", 0},
      {"a data size past the end", lying, "a chunk runs past the file's end", 0},
      {"half a frame", riff({good_format, chunk("data", Bytes(6, 1))}), "its samples end inside a frame", 0},
      {"no samples", riff({good_format}), "it holds no samples", 0},
      {"no format", riff({data}), "it has no format chunk", 0},
      {"not RIFF", Bytes(100, 'x'), "not a RIFF WAVE file", 0},
  };
  for (const auto& c : cases) {
    const WavInput input = read(c.file);
    // find returns 0 only when the message starts with the expected text. An empty expectation
    // matches any message, so taken files are also checked below.
    EXPECT_EQ(0u, input.problem.find(c.problem)) << c.what << ": " << input.problem;
    if (c.problem.empty()) {
      EXPECT_TRUE(input.problem.empty()) << c.what;
      EXPECT_EQ(c.data_offset, input.data_offset) << c.what;
      // Every taken case carries the same 400-byte data chunk.
      EXPECT_EQ(samples.size(), input.data_size) << c.what;
    }
  }
}

}  // namespace
}  // namespace tavrik
