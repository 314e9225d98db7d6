/*
 * Builders and helpers shared by the tests. They write frames, blocks, catalogue images and
 * interleaved or decoded reference bytes, and manage temporary folders, console capture and a
 * small game laid out on disk. The frame builders pack the header nibbles and data bytes. Block
 * places a pair's left frame in the first half and its right frame in the second. The catalogue
 * builder writes entries into a table filled with noise and names after it, so that only the
 * fields the reader uses carry meaning. The fixtures at the end open a data file as the program
 * does and run its writers, printing dots and failures in the program's own form.
 */
#include "support/fixtures.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "app/track_report.h"
#include "platform/paths.h"
#include "util/console.h"
#include "util/little_endian.h"
#include "writers/writers.h"

namespace tavrik::test {

AdpcmFrame make_frame(unsigned filter, unsigned shift, unsigned flags, std::vector<std::uint8_t> data) {
  AdpcmFrame frame{};
  // Filter in the high nibble and shift in the low one; a shift above 15 is cut to its low four
  // bits.
  frame[0] = static_cast<std::uint8_t>((filter << 4) | (shift & 0x0F));
  frame[1] = static_cast<std::uint8_t>(flags);
  // At most 14 data bytes are taken; any more are ignored, and missing ones stay zero.
  for (std::size_t i = 0; i < data.size() && i < 14; ++i) frame[2 + i] = data[i];
  return frame;
}

AdpcmFrame plain_frame(unsigned seed) {
  AdpcmFrame frame{};
  // Filter 1 with a shift from 0 to 12, and flags 0.
  frame[0] = static_cast<std::uint8_t>(0x10 | (seed % 13));
  frame[1] = 0;
  // A linear congruential sequence fills the data bytes so that frames look varied.
  std::uint32_t state = seed * 2654435761u + 12345u;
  for (std::size_t i = 2; i < frame.size(); ++i) {
    state = state * 1103515245u + 12345u;
    frame[i] = static_cast<std::uint8_t>(state >> 16);
  }
  // The seed's low 24 bits overwrite the first three data bytes, so two seeds that differ there
  // give different frames.
  frame[2] = static_cast<std::uint8_t>(seed);
  frame[3] = static_cast<std::uint8_t>(seed >> 8);
  frame[4] = static_cast<std::uint8_t>(seed >> 16);
  return frame;
}

Block::Block(unsigned seed) {
  for (std::size_t i = 0; i < kFramesPerHalf; ++i) {
    // Seeds seed × 100,000 + 2i and + 2i + 1 make left and right differ in every pair. The
    // highest, 25,599, stays below the next seed's range.
    set_pair(i, plain_frame(seed * 100'000 + 2 * i), plain_frame(seed * 100'000 + 2 * i + 1));
  }
}

void Block::set_pair(std::size_t index, const AdpcmFrame& left, const AdpcmFrame& right) {
  std::copy(left.begin(), left.end(), bytes.begin() + static_cast<std::ptrdiff_t>(index * kAdpcmFrameSize));
  // The right frame of pair index sits at the same offset within the second half.
  std::copy(right.begin(), right.end(),
            bytes.begin() + static_cast<std::ptrdiff_t>(kChannelHalfSize + index * kAdpcmFrameSize));
}

void Block::set_equal_pairs(std::size_t from, std::size_t to, unsigned seed) {
  for (std::size_t i = from; i < to; ++i) {
    // One frame written to both halves makes the pair equal. Seed × 7,919 + i varies it from pair
    // to pair.
    const AdpcmFrame frame = plain_frame(seed * 7'919 + static_cast<unsigned>(i));
    set_pair(i, frame, frame);
  }
}

void Block::set_pairs(std::size_t from, std::size_t to, const AdpcmFrame& left, const AdpcmFrame& right) {
  for (std::size_t i = from; i < to; ++i) set_pair(i, left, right);
}

Block known_block(unsigned seed) {
  Block block;
  for (std::size_t i = 0; i < kFramesPerHalf; ++i) {
    // Masking with 0x77 keeps both nibbles of the byte at 7 or below.
    const auto low = static_cast<std::uint8_t>(i & 0x77);
    // Both frames use filter 0 and shift 12. The left frame holds the masked index and the seed,
    // and the right frame holds 0x34 and the masked index.
    block.set_pair(i, make_frame(0, 12, 0, {low, static_cast<std::uint8_t>(seed)}), make_frame(0, 12, 0, {0x34, low}));
  }
  return block;
}

Bytes scale_one_pcm(const Block& block, std::size_t i) {
  // Frames are 16 bytes, so pair i starts at 16 × i in the left half.
  const std::uint8_t* left = block.bytes.data() + 16 * i;
  const std::uint8_t* right = left + kChannelHalfSize;
  Bytes pcm;
  for (std::size_t k = 0; k < 28; ++k) {
    for (const std::uint8_t* frame : {left, right}) {
      // Sample k comes from data byte 2 + k/2, low nibble for even k and high nibble for odd k.
      // Left and right samples alternate.
      const int nibble = (frame[2 + k / 2] >> (4 * (k % 2))) & 15;
      // A 4-bit sign extension: nibble 12 gives -4, stored little-endian as 0xFC 0xFF. 28 samples
      // × 2 channels × 2 bytes = 112 bytes.
      const int value = frame[1] == 7 ? 0 : (nibble >= 8 ? nibble - 16 : nibble);
      pcm.push_back(static_cast<std::uint8_t>(value & 0xFF));
      pcm.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    }
  }
  return pcm;
}

Bytes interleave(const Block& block, std::size_t used) {
  Bytes out;
  for (std::size_t i = 0; i < used; ++i) {
    const auto left = block.bytes.begin() + static_cast<std::ptrdiff_t>(kAdpcmFrameSize * i);
    const auto right = left + static_cast<std::ptrdiff_t>(kChannelHalfSize);
    // Left frame then right frame, so each pair becomes 32 contiguous bytes.
    out.insert(out.end(), left, left + kAdpcmFrameSize);
    out.insert(out.end(), right, right + kAdpcmFrameSize);
  }
  return out;
}

namespace {

constexpr std::uint64_t kTableEnd = kCatalogueOffset + kCatalogueCapacity * kCatalogueEntrySize;
constexpr std::uint64_t kNamesOffset = 0x163100;  // after the 60-entry table
// Names written from here can never overlap the entry table.
static_assert(kNamesOffset >= kTableEnd);

void put_u32(Bytes& bytes, std::uint64_t at, std::uint32_t value) { write_u32le(bytes.data() + at, value); }

}  // namespace

Bytes build_catalogue(const std::vector<CatalogueTrack>& tracks, const CatalogueShape& shape) {
  std::uint64_t names_size = 0;
  for (const auto& track : tracks) names_size += track.name.size() + 1;
  // The 0xEE filler plus 64 spare bytes leave room past the last name.
  Bytes bytes(kNamesOffset + names_size + 64, 0xEE);
  // The unread words of every entry hold noise: they must not matter.
  for (std::uint64_t at = kCatalogueOffset; at < kTableEnd; ++at) bytes[at] = 0x5A;
  std::uint64_t name_at = kNamesOffset;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const std::uint64_t entry = kCatalogueOffset + kCatalogueEntrySize * i;
    // Only the first entry carries the expected id; the others hold a fixed different value.
    put_u32(bytes, entry + kEntryIdOffset, i == 0 ? shape.first_id : 0xDEADBEEF);
    put_u32(bytes, entry + kEntryDataOffsetOffset, tracks[i].data_offset);
    put_u32(bytes, entry + kEntrySizeOffset, tracks[i].size);
    // The name's file offset shifted by kNameAddressBias becomes the stored address, unless the
    // shape replaces the first one.
    std::uint32_t address = static_cast<std::uint32_t>(name_at + kNameAddressBias);
    if (i == 0 && shape.name_address_of_first) address = *shape.name_address_of_first;
    put_u32(bytes, entry + kEntryNameAddressOffset, address);
    std::copy(tracks[i].name.begin(), tracks[i].name.end(), bytes.begin() + static_cast<std::ptrdiff_t>(name_at));
    // Each name is NUL-terminated, and the next one starts right after it.
    bytes[name_at + tracks[i].name.size()] = 0;
    name_at += tracks[i].name.size() + 1;
  }
  // The terminating entry has size 0. Its id is the expected one when the table is otherwise
  // empty, and 0 otherwise. A full table gets none.
  if (shape.terminate && tracks.size() < kCatalogueCapacity) {
    const std::uint64_t entry = kCatalogueOffset + kCatalogueEntrySize * tracks.size();
    put_u32(bytes, entry + kEntryIdOffset, tracks.empty() ? shape.first_id : 0);
    put_u32(bytes, entry + kEntrySizeOffset, 0);
  }
  // Cutting or growing the image lets tests present a truncated or oversized file.
  if (shape.file_size) bytes.resize(*shape.file_size, 0xEE);
  return bytes;
}

Bytes concat_blocks(const std::vector<Block>& blocks) {
  Bytes bytes;
  for (const auto& block : blocks) bytes.insert(bytes.end(), block.bytes.begin(), block.bytes.end());
  return bytes;
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

TempDir::TempDir() {
  // Random 64-bit hex names. create_directory returns false when the folder already exists, so the
  // loop keeps trying until it makes a new one.
  static std::mt19937_64 random(std::random_device{}());
  for (;;) {
    char name[40];
    std::snprintf(name, sizeof name, "tavrik-test-%016llx", static_cast<unsigned long long>(random()));
    path_ = (std::filesystem::temp_directory_path() / name).string();
    if (std::filesystem::create_directory(path_)) break;
  }
  // Opened to all, so that a test may run the tool as an unprivileged user in it.
  std::filesystem::permissions(path_, std::filesystem::perms::all);
}

std::string TempDir::operator/(const std::string& name) const { return path_ + platform::folder_separator() + name; }

TempDir::~TempDir() {
  std::error_code ignored;
  // Owner permissions are restored on the folder and every entry so that remove_all can delete
  // what a test made read-only. Errors are ignored, since a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::all, ignored);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

// dir_ is declared before file_, so the folder exists by the time the file is opened inside it.
ConsoleCapture::ConsoleCapture() : file_(std::fopen((dir_ / "console.txt").c_str(), "wb+")) { redirect_console(file_); }

ConsoleCapture::~ConsoleCapture() {
  // The console is restored before the file is closed, so nothing prints into a closed file.
  redirect_console(nullptr);
  std::fclose(file_);
}

std::string ConsoleCapture::text() const {
  // Flushing first makes every buffered line visible to the read from the start.
  std::fflush(file_);
  std::rewind(file_);
  std::string text;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, got);
  // Moving back to the end lets later output append rather than overwrite.
  std::fseek(file_, 0, SEEK_END);
  return text;
}

SmallGame::SmallGame() {
  // The first block gets an equal tail from pair 6,000, so the gate ends it early. The third block
  // has zero pairs from 50.
  first.set_equal_pairs(6'000, kFramesPerHalf, 5);
  third.set_pairs(50, kFramesPerHalf, kZeroFrame, kZeroFrame);
  data = concat_blocks({first, second, third});
  write_file(data_path, data);
  write_file(catalogue_path,
             build_catalogue(
                 {{"bgm\\title.bin", 0, 409'600}, {"x.y.z", 409'600, 409'700}, {"short.bin", 2 * 409'600, 1'000}}));
  // The first track's name holds a folder, which the output tree needs to exist.
  std::filesystem::create_directories(out + "bgm");
}

Bytes SmallGame::slice(std::size_t from, std::size_t count) const {
  return Bytes(data.begin() + static_cast<std::ptrdiff_t>(from),
               data.begin() + static_cast<std::ptrdiff_t>(from + count));
}

std::string SmallGame::listing() {
  // Addresses appear in hex: 0x00064000 is 409,600 and 0x000C8000 is 819,200. The total is 409,600
  // + 409,700 + 1,000 = 820,300.
  return "FileName                              Size    Address\n"
         "------------------------------ ----------- ----------\n"
         "bgm\\title.bin                      409,600 0x00000000\n"
         "x.y.z                              409,700 0x00064000\n"
         "short.bin                            1,000 0x000C8000\n"
         "------------------------------ ----------- ----------\n"
         "Total 3 Files 820,300 Bytes\n";
}

DataFixture::DataFixture(const Bytes& bytes, unsigned threads) : pool(threads) {
  data.path = dir / "TUNE_BK.DS";
  write_file(data.path, bytes);
  // The handle is held in the fixture, so the byte source built from it stays valid for the
  // fixture's life.
  stream = platform::open_for_reading(data.path);
  data.bytes = ByteSource(stream.get());
  // The folder first gets out() as its default initializer and is then replaced by one tied to the
  // opened data file.
  folder = OutputFolder(out(), data.bytes.file());
}

namespace {

// Written results pass silently; a failure is printed in the given mode's form before it is
// reported.
TrackOutcome reported(RunMode mode, const TrackResult& result) {
  if (result.written()) return TrackOutcome::Written;
  print_track_failure(mode, result);
  return TrackOutcome::Failed;
}

// Progress callback that prints one dot per write unit.
const Progress kDot = [] { print("."); };

}  // namespace

TrackOutcome extract_raw(DataFixture& fixture, const Track& track) {
  // Names are qualified so that the program's writers are called, not these wrappers of the same
  // name.
  return reported(RunMode::Raw, tavrik::extract_raw(fixture.data, track, fixture.folder, fixture.copier, kDot));
}

TrackOutcome extract_interleaved(DataFixture& fixture, const Track& track) {
  return reported(RunMode::Interleave, tavrik::extract_interleaved(fixture.data, track, fixture.folder, kDot));
}

TrackOutcome decode_to_wav(DataFixture& fixture, const Track& track, DecoderHistory& history) {
  // The history is passed by reference, so consecutive tracks decoded with one history continue
  // from each other's state.
  return reported(RunMode::Decode,
                  tavrik::decode_to_wav(fixture.data, track, fixture.folder, history, fixture.pool, fixture.wav, kDot));
}

}  // namespace tavrik::test
