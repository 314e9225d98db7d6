#pragma once

// Builders for the files the tool reads (a catalogue executable, a data file of
// blocks and frames) and helpers to run the tool and look at what it wrote.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/data_file.h"
#include "decoding/decode_pool.h"
#include "output/output_folder.h"
#include "platform/file_io.h"
#include "platform/kernel_copy.h"
#include "platform/paths.h"
#include "stream/adpcm_decoder.h"
#include "stream/stream_layout.h"
#include "writers/writers.h"

namespace tavrik::test {

using Bytes = std::vector<std::uint8_t>;

// A frame from its header fields and its 14 data bytes (missing bytes are zero).
AdpcmFrame make_frame(unsigned filter, unsigned shift, unsigned flags, std::vector<std::uint8_t> data = {});

// A frame that is none of the four patterns, different for every seed.
AdpcmFrame plain_frame(unsigned seed);

// One 409,600-byte block, every pair differing unless set otherwise.
struct Block {
  Bytes bytes = Bytes(kStreamBlockSize);
  explicit Block(unsigned seed = 1);
  void set_pair(std::size_t index, const AdpcmFrame& left, const AdpcmFrame& right);
  void set_equal_pairs(std::size_t from, std::size_t to, unsigned seed);  // [from, to)
  void set_pairs(std::size_t from, std::size_t to, const AdpcmFrame& left, const AdpcmFrame& right);
};

// A block of filter-0, scale-1 frames, which decode to their own nibbles whatever
// the history; left and right differ in every pair.
Block known_block(unsigned seed = 0x12);

// The 112 PCM bytes of pair i of a block of filter-0, scale-1 frames, read straight
// from the nibbles (a frame with flag byte 7 gives zeros).
Bytes scale_one_pcm(const Block& block, std::size_t i);

// The interleaved form of pairs [0, used) of a block, built straight from its bytes.
Bytes interleave(const Block& block, std::size_t used);

using CatalogueTrack = Track;

// How a catalogue file departs from a sound one.
struct CatalogueShape {
  std::uint32_t first_id = kCatalogueId;
  bool terminate = true;                               // a zero-size entry after the tracks
  std::optional<std::uint64_t> file_size;              // cut (or grown) to this size
  std::optional<std::uint32_t> name_address_of_first;  // replaces the first name's address
};

// The bytes of a catalogue executable holding the tracks' entries and names.
Bytes build_catalogue(const std::vector<CatalogueTrack>& tracks, const CatalogueShape& shape = {});

// A data file made of blocks laid end to end.
Bytes concat_blocks(const std::vector<Block>& blocks);

void write_file(const std::string& path, const Bytes& bytes);
Bytes read_file(const std::string& path);
bool file_exists(const std::string& path);

// A fresh folder that is removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // A path inside the folder, joined with the system's separator.
  std::string operator/(const std::string& name) const;

 private:
  std::string path_;
};

// Collects what the tool prints while it lives.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  std::string text() const;

 private:
  TempDir dir_;
  std::FILE* file_;
};

// A small game on disk: a gated track with a folder in its name, a track of a block
// and 100 bytes that is followed by more data, and a track shorter than a block.
struct SmallGame {
  TempDir dir;
  std::string data_path = dir / "TUNE_BK.DS";
  std::string catalogue_path = dir / "KOVA_318.42";
  std::string out = dir / "out" + platform::folder_separator();
  Block first = known_block(0x12);
  Block second = known_block(0x23);
  Block third = known_block(0x45);
  Bytes data;
  SmallGame();
  Bytes slice(std::size_t from, std::size_t count) const;
  // What "tavrik -l" prints for it after the banner, with "\n" line ends.
  static std::string listing();
};

}  // namespace tavrik::test

namespace tavrik::test {

// A data file written to a temporary folder and opened as the walk opens it; the
// folder also takes the outputs.
struct DataFixture {
  TempDir dir;
  platform::FileHandle stream;
  DataFile data;
  platform::KernelCopier copier;
  DecodePool pool;
  WavWorkspace wav;
  explicit DataFixture(const Bytes& bytes, unsigned threads = 1);
  std::string out() const { return dir / ""; }
  OutputFolder folder{out()};
};

// The writers as the walk runs them: a dot printed for each write unit, then the
// failure printed as the walk prints it in that mode.
enum class TrackOutcome { Written, Failed };
TrackOutcome extract_raw(DataFixture& fixture, const Track& track);
TrackOutcome extract_interleaved(DataFixture& fixture, const Track& track);
TrackOutcome decode_to_wav(DataFixture& fixture, const Track& track, DecoderHistory& history);

}  // namespace tavrik::test
