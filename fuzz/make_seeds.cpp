// Writes the fuzz targets' seed corpus (fuzz/corpus/) from the tests' fixture
// builders and the sample game. Run again only to renew the seeds.

#include <cstdio>
#include <filesystem>
#include <string>

#include "sample/sample_game.h"
#include "support/fixtures.h"

namespace {

using tavrik::test::Bytes;

void save(const std::string& folder, const std::string& name, const Bytes& bytes) {
  std::filesystem::create_directories(folder);
  tavrik::test::write_file(folder + "/" + name, bytes);
}

// The walk target's input: the catalogue's part from its table on, then the data.
Bytes walk_input(const Bytes& catalogue, const Bytes& data) {
  const std::size_t table = tavrik::kCatalogueOffset;
  const std::size_t length = catalogue.size() - table;
  Bytes input = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
  input.insert(input.end(), catalogue.begin() + table, catalogue.end());
  input.insert(input.end(), data.begin(), data.end());
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrik;
  const std::string root = argc > 1 ? argv[1] : "fuzz/corpus";

  // The gate: runs of pair kinds (see gate_fuzz.cpp), two bytes a run.
  save(root + "/gate_fuzz", "equal-tail", {0x80, 0x00, 0xF0, 0x05, 0xF1, 0x07});
  save(root + "/gate_fuzz", "terminator-in-tail", {0x80, 0x00, 0xF0, 0x05, 0x09, 0x05, 0x0C, 0x00, 0xF9, 0x07});
  save(root + "/gate_fuzz", "silent-runs", {0x84, 0x03, 0xF0, 0x05, 0xFA, 0x04, 0xF9, 0x07});
  save(root + "/gate_fuzz", "carried", {0x84, 0x03, 0x08, 0x06, 0x09, 0x05, 0xF0, 0x07, 0x08, 0x04, 0xF9, 0x07});

  // The decoder: a slot byte and a frame pair, over and over, from the sample music.
  const sample::SampleGame game = sample::build_sample_game(sample::GameSize::Small);
  Bytes frames;
  for (std::size_t i = 0; i < 200; ++i) {
    frames.push_back(i % 5 == 0 ? 0 : 1);
    frames.insert(frames.end(), game.tracks[0].left[i].begin(), game.tracks[0].left[i].end());
    frames.insert(frames.end(), game.tracks[0].right[i].begin(), game.tracks[0].right[i].end());
  }
  save(root + "/decoder_fuzz", "sample-music", frames);
  Bytes odd;
  for (unsigned header = 0; header < 256; header += 3) {
    odd.push_back(static_cast<std::uint8_t>(header % 3 == 0 ? 1 : 2));
    const AdpcmFrame frame = test::make_frame(header >> 4, header & 15, header % 7, {0x8F, 0x71, 0x07, 0xF2});
    odd.insert(odd.end(), frame.begin(), frame.end());
    odd.insert(odd.end(), frame.rbegin(), frame.rend());
  }
  save(root + "/decoder_fuzz", "every-filter-and-shift", odd);

  // The walk: small games from the fixture builders.
  const test::Block block = test::known_block();
  save(root + "/walk_fuzz", "one-block",
       walk_input(test::build_catalogue({{"bgm\\a.bin", 0, 409'600}, {"b.c.d", 16, 1'000}}), block.bytes));
  save(root + "/walk_fuzz", "short-data",
       walk_input(test::build_catalogue({{"x.bin", 32, 409'700}, {"..\\y.bin", 0, 64}}),
                  Bytes(block.bytes.begin(), block.bytes.begin() + 4'096)));
  std::printf("seeds written to %s\n", root.c_str());
  return 0;
}
