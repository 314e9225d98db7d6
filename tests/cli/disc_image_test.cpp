// Games read straight from a disc image or a folder, through the built tool: images
// made by xorriso and genisoimage from the sample game, raw 2,352-byte images made
// from them, and images damaged in each way a bad dump can be.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "sample/sample_game.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "util/little_endian.h"

namespace tavrik {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

constexpr std::size_t kSector = 2'048;
constexpr std::size_t kRawSector = 2'352;

// Runs a shell command; true when it exits 0.
bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The sample game's files laid out as a disc holds them, below `top`.
struct DiscLayout {
  const char* name;
  const char* archive;    // path below the top
  const char* catalogue;  // path below the top, or null for none
  const char* boot_line;  // SYSTEM.CNF's BOOT2 line, or null for no SYSTEM.CNF
};

void lay_out(const sample::SampleGame& game, const std::string& top, const DiscLayout& layout) {
  const std::string archive = top + "/" + layout.archive;
  fs::create_directories(fs::path(archive).parent_path());
  test::write_file(archive, game.data);
  if (layout.catalogue != nullptr) test::write_file(top + "/" + layout.catalogue, game.catalogue);
  if (layout.boot_line != nullptr) {
    const std::string text = std::string(layout.boot_line) + "\r\nVER = 1.00\r\nVMODE = NTSC\r\n";
    test::write_file(top + "/SYSTEM.CNF", Bytes(text.begin(), text.end()));
  }
}

// A raw image of 2,352-byte sectors holding the plain image's: Mode 1 (data at 16)
// or Mode 2 Form 1 (a subheader, data at 24); the error codes are left zero.
Bytes raw_image(const Bytes& plain, int mode) {
  Bytes raw;
  for (std::size_t at = 0; at < plain.size(); at += kSector) {
    Bytes sector(kRawSector, 0);
    std::fill(sector.begin() + 1, sector.begin() + 11, 0xFF);
    sector[15] = static_cast<std::uint8_t>(mode);
    const std::size_t data = mode == 1 ? 16 : 24;
    if (mode == 2) sector[18] = sector[22] = 0x08;  // the subheader: data, Form 1
    std::copy(plain.begin() + static_cast<std::ptrdiff_t>(at),
              plain.begin() + static_cast<std::ptrdiff_t>(at + kSector),
              sector.begin() + static_cast<std::ptrdiff_t>(data));
    raw.insert(raw.end(), sector.begin(), sector.end());
  }
  return raw;
}

// Every file below a folder, by its path inside it.
std::map<std::string, Bytes> files_in(const std::string& folder) {
  std::map<std::string, Bytes> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path().string().substr(folder.size())] = test::read_file(entry.path());
  }
  return files;
}

// What a run printed, with the output folder's path put aside.
std::string console_without(std::string text, const std::string& out) {
  for (std::size_t at; (at = text.find(out)) != std::string::npos;) text.replace(at, out.size(), "<out>/");
  return text;
}

const sample::SampleGame& small_game() {
  static const sample::SampleGame game = sample::build_sample_game(sample::GameSize::Small);
  return game;
}

const char* const kModes[] = {"-l", "-e", test::kNoOption, "-d"};

// Every mode on an image (files at the top or in a folder, in upper or lower case,
// with or without SYSTEM.CNF, made by either tool, in plain or raw sectors) or on a
// folder writes the files and, its output folder aside, the console of a run on the
// extracted files.
TEST(DiscImage, EveryModeGivesWhatTheExtractedFilesGive) {
  // The sample game, and a track that begins inside a sector and crosses several.
  sample::SampleGame game = small_game();
  std::vector<test::CatalogueTrack> tracks;
  for (const auto& track : game.tracks) tracks.push_back({track.name, track.data_offset, track.size});
  tracks.push_back({"odd.bin", 3'000, 10'000});
  game.catalogue = test::build_catalogue(tracks);
  const test::TempDir dir;
  ASSERT_TRUE(sample::write_sample_game(game, dir.path()));
  std::map<std::string, std::pair<std::string, std::map<std::string, Bytes>>> expected;
  for (const char* mode : kModes) {
    const std::string out = dir / (std::string("plain") + mode) + "/";
    const auto result = test::run_tool(test::with_option(mode, {dir / "TUNE_BK.DS", out}));
    ASSERT_EQ(0, result.status) << result.output;
    expected[mode] = {console_without(result.output, out), files_in(out)};
  }

  const DiscLayout layouts[] = {
      {"top", "TUNE_BK.DS", "KOVA_318.42", nullptr},
      {"folder", "SOUND/TUNE_BK.DS", "KOVA_318.42", "BOOT2 = cdrom0:\\KOVA_318.42;1"},
      {"lower", "sound/bgm/tune_bk.ds", "sound/bgm/kova_318.42", nullptr},
  };
  const struct {
    const char* maker;
    const char* command;  // then -o IMAGE FOLDER
  } makers[] = {{"xorriso", "xorriso -as mkisofs -quiet"}, {"genisoimage", "genisoimage -quiet -allow-lowercase"}};
  for (const DiscLayout& layout : layouts) {
    const std::string top = dir / (std::string("disc-") + layout.name);
    lay_out(game, top, layout);
    std::vector<std::string> inputs = {top};
    for (const auto& maker : makers) {
      const std::string image = dir / (std::string(layout.name) + "-" + maker.maker + ".iso");
      ASSERT_TRUE(shell(std::string(maker.command) + " -o '" + image + "' '" + top + "'")) << maker.maker;
      inputs.push_back(image);
    }
    // Raw sectors, Mode 2 Form 1 as PS2 CDs are written, and Mode 1.
    const Bytes plain = test::read_file(inputs.back());
    for (const int mode : {1, 2}) {
      inputs.push_back(dir / (std::string(layout.name) + "-mode" + std::to_string(mode) + ".bin"));
      test::write_file(inputs.back(), raw_image(plain, mode));
    }
    for (const std::string& input : inputs) {
      for (const char* mode : kModes) {
        const std::string out = dir / "out" + "/";
        fs::remove_all(out);
        const auto result = test::run_tool(test::with_option(mode, {input, out}));
        EXPECT_EQ(0, result.status) << input << " " << mode << "\n" << result.output;
        EXPECT_EQ(expected[mode].first, console_without(result.output, out)) << input << " " << mode;
        EXPECT_TRUE(expected[mode].second == files_in(out)) << input << " " << mode;
      }
    }
  }
}

// A short dump inside an image reads as the short file would: what the archive
// holds is written, its end is the read error, and nothing past it is taken from
// the image, whose other files may lie right after it.
TEST(DiscImage, AShortArchiveInAnImageEndsWhereItsFileEnds) {
  const test::TempDir dir;
  const sample::SampleGame& game = small_game();
  sample::SampleGame short_game = game;
  short_game.data.resize(game.data.size() - 100'000);
  ASSERT_TRUE(sample::write_sample_game(short_game, dir.path()));
  lay_out(short_game, dir / "disc", {"short", "A/TUNE_BK.DS", "A/KOVA_318.42", nullptr});
  const std::string image = dir / "short.iso";
  ASSERT_TRUE(shell("xorriso -as mkisofs -quiet -o '" + image + "' '" + dir / "disc" + "'"));
  for (const char* mode : kModes) {
    const std::string from_files = dir / "files/";
    const std::string from_image = dir / "image/";
    const auto files = test::run_tool(test::with_option(mode, {dir / "TUNE_BK.DS", from_files}));
    const auto imaged = test::run_tool(test::with_option(mode, {image, from_image}));
    EXPECT_EQ(1, imaged.status) << mode;
    std::string expected = console_without(files.output, from_files);
    const std::string shown = image + "/A/TUNE_BK.DS";
    for (std::size_t at; (at = expected.find(dir / "TUNE_BK.DS")) != std::string::npos;) {
      expected.replace(at, (dir / "TUNE_BK.DS").size(), shown);
    }
    EXPECT_EQ(expected, console_without(imaged.output, from_image)) << mode;
    EXPECT_TRUE(files_in(from_files) == files_in(from_image)) << mode;
  }
}

// The offset in the image of the directory record whose name is `name`.
std::size_t record_of(const Bytes& image, const std::string& name) {
  const auto found = std::search(image.begin(), image.end(), name.begin(), name.end());
  return static_cast<std::size_t>(found - image.begin()) - 33;
}

// Damaged images and images that hold no game: one error line naming the image,
// status 1, and nothing written.
TEST(DiscImage, DamagedImagesGiveOneLineAndWriteNothing) {
  const test::TempDir dir;
  const sample::SampleGame& game = small_game();
  lay_out(game, dir / "disc", {"folder", "SOUND/TUNE_BK.DS", "KOVA_318.42", nullptr});
  const std::string made = dir / "good.iso";
  ASSERT_TRUE(shell("xorriso -as mkisofs -quiet -o '" + made + "' '" + dir / "disc" + "'"));
  const Bytes good = test::read_file(made);
  const std::uint32_t root_sector = read_u32le(good.data() + 16 * kSector + 156 + 2);
  // Forty folders deep, without the relocation that keeps a disc within eight.
  std::string deep = dir / "deep";
  for (int level = 0; level < 40; ++level) deep += "/D";
  fs::create_directories(deep);
  test::write_file(deep + "/TUNE_BK.DS", {1, 2, 3});
  ASSERT_TRUE(shell("xorriso -as mkisofs -quiet -D -o '" + dir / "deep.iso" + "' '" + dir / "deep" + "'"));
  fs::create_directories(dir / "empty/SOUND");
  test::write_file(dir / "empty/SOUND/OTHER.DS", {1, 2, 3});
  ASSERT_TRUE(shell("xorriso -as mkisofs -quiet -o '" + dir / "empty.iso" + "' '" + dir / "empty" + "'"));

  const std::string broken = "error : disc image broken: ";
  struct Case {
    const char* what;
    std::function<Bytes()> image;
    std::string line;  // before " (<path>)"
  };
  std::vector<Case> cases = {
      {"cut in its archive", [&] { return Bytes(good.begin(), good.begin() + 40 * kSector); },
       broken + "a file or folder lies past the image's end."},
      {"cut in its descriptors", [&] { return Bytes(good.begin(), good.begin() + 16 * kSector + 100); },
       "error : can't open file."},  // not an image at all: an archive without its catalogue
      {"an extent past its end",
       [&] {
         Bytes image = good;
         write_u32le(image.data() + record_of(image, "TUNE_BK.DS;1") + 10, 0x7FFFFFFF);
         return image;
       },
       broken + "a file or folder lies past the image's end."},
      {"a name past its record",
       [&] {
         Bytes image = good;
         image[record_of(image, "TUNE_BK.DS;1") + 32] = 250;
         return image;
       },
       broken + "a directory record is broken."},
      {"a record shorter than its fields",
       [&] {
         Bytes image = good;
         image[record_of(image, "TUNE_BK.DS;1")] = 20;
         return image;
       },
       broken + "a directory record is broken."},
      {"a folder that is its own ancestor",
       [&] {
         Bytes image = good;
         write_u32le(image.data() + record_of(image, "SOUND") + 2, root_sector);
         return image;
       },
       broken + "its folders form a loop."},
      {"a control byte in a name",
       [&] {
         Bytes image = good;
         image[record_of(image, "TUNE_BK.DS;1") + 33 + 2] = 0x01;
         return image;
       },
       broken + "a name holds control bytes or separators."},
      {"an archive in several extents",
       [&] {
         Bytes image = good;
         image[record_of(image, "TUNE_BK.DS;1") + 25] |= 0x80;
         return image;
       },
       broken + "a file is recorded in several extents."},
      {"folders too deep", [&] { return test::read_file(dir / "deep.iso"); }, broken + "its folders nest too deep."},
      {"no archive", [&] { return test::read_file(dir / "empty.iso"); }, "error : no TUNE_BK.DS in the disc image."},
      {"UDF alone",
       [&] {
         Bytes image(40 * kSector, 0);
         const std::string bea("\0BEA01\1", 7);
         std::copy(bea.begin(), bea.end(), image.begin() + 16 * kSector);
         return image;
       },
       "error : no ISO 9660 volume in the disc image."},
      {"a folder's sector of another mode",
       [&] {
         Bytes image = raw_image(good, 2);
         image[root_sector * kRawSector + 15] = 1;
         return image;
       },
       broken + "sector " + std::to_string(root_sector) + " is not Mode 2 Form 1."},
      {"cut inside the archive's last sector",
       [&] {
         const std::size_t record = record_of(good, "TUNE_BK.DS;1");
         const std::size_t end = read_u32le(good.data() + record + 2) * kSector + read_u32le(good.data() + record + 10);
         return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(end - 1));
       },
       broken + "a file or folder lies past the image's end."},
  };
  // Compressed files of every kind met, by their first bytes: named, never read.
  const std::pair<const char*, std::string> compressed[] = {
      {"gzip", std::string("\x1F\x8B\x08\0", 4)},
      {"CSO", std::string("CISO\x18\0\0\0", 8)},
      {"ZSO", std::string("ZISO\x18\0\0\0", 8)},
      {"CHD", "MComprHD"},
      {"xz", std::string("\xFD"
                         "7zXZ\0",
                         6)},
      {"zstd", "\x28\xB5\x2F\xFD"},
      {"bzip2", "BZh91AY&SY"},
      {"zip", "PK\x03\x04\x14"},
      {"7z", "7z\xBC\xAF\x27\x1C"},
      {"rar", "Rar!\x1A\x07\x01"},
  };
  for (const auto& [kind, magic] : compressed) {
#if defined(TAVRIK_COMPRESSED_IMAGES)
    // Read as the images they stand for (below).
    if (std::string(kind) == "CSO" || std::string(kind) == "ZSO") continue;
#endif
    Bytes image(magic.begin(), magic.end());
    image.resize(64 * kSector, 0);
    cases.push_back(
        {kind, [image] { return image; }, "error : compressed file (" + std::string(kind) + "): unpack it first."});
  }
  for (const auto& c : cases) {
    const std::string image = dir / "damaged.iso";
    test::write_file(image, c.image());
    for (const char* mode : kModes) {
      const std::string out = dir / "out/";
      const auto result = test::run_tool(test::with_option(mode, {image, out}));
      const bool open_failure = c.line.starts_with("error : can't open file.");
      const std::string line = c.line + " (" + (open_failure ? dir / "KOVA_318.42" : image) + ")\n";
      EXPECT_EQ("Kestralune ver.0.2 by Mirobe.\n\n" + line, result.output) << c.what << " " << mode;
      EXPECT_EQ(open_failure ? static_cast<int>(line.size()) : 1, result.status) << c.what << " " << mode;
      EXPECT_FALSE(fs::exists(out)) << c.what << " " << mode;
    }
  }
}

// A folder holds one archive, searched through its subfolders in any case: none or
// two give one line naming the folder. The catalogue is beside the archive or at
// the top, where SYSTEM.CNF's BOOT2 line names it.
TEST(DiscImage, AFolderIsSearchedForItsOneArchive) {
  const test::TempDir dir;
  const sample::SampleGame& game = small_game();
  lay_out(game, dir / "game", {"boot", "data/Sound/Tune_Bk.Ds;1", "SLUS_999.99;1", "BOOT2 = cdrom0:\\SLUS_999.99;1"});
  const auto listed = test::run_tool({"-l", dir / "game"});
  EXPECT_EQ(0, listed.status) << listed.output;
  EXPECT_NE(std::string::npos, listed.output.find("Total 6 Files")) << listed.output;

  // The archive given inside the disc's folders, no catalogue beside it: the one
  // at the top, named by BOOT2 (in any case), as for the folder.
  test::write_file(dir / "game/SYSTEM.CNF",
                   Bytes{'b',  'o', 'o', 't', '2', ' ', '=', ' ', 'c', 'd', 'r', 'o', 'm', '0', ':',
                         '\\', 'S', 'L', 'U', 'S', '_', '9', '9', '9', '.', '9', '9', ';', '1'});
  fs::rename(dir / "game/SLUS_999.99;1", dir / "game/SLUS_999.99");
  const auto inside = test::run_tool({"-l", dir / "game/data/Sound/Tune_Bk.Ds;1"});
  EXPECT_EQ(0, inside.status) << inside.output;
  EXPECT_NE(std::string::npos, inside.output.find("Total 6 Files")) << inside.output;

  fs::create_directory(dir / "game/other");
  test::write_file(dir / "game/other/TUNE_BK.DS", game.data);
  const auto twice = test::run_tool({"-l", dir / "game"});
  EXPECT_EQ(
      "Kestralune ver.0.2 by Mirobe.\n\nerror : more than one TUNE_BK.DS in the folder: data/Sound/Tune_Bk.Ds;1 "
      "and other/TUNE_BK.DS. (" +
          dir / "game" + ")\n",
      twice.output);
  EXPECT_EQ(1, twice.status);
  lay_out(game, dir / "two", {"two", "B/TUNE_BK.DS", nullptr, nullptr});
  lay_out(game, dir / "two", {"two", "A/TUNE_BK.DS", "KOVA_318.42", nullptr});
  const std::string image = dir / "two.iso";
  ASSERT_TRUE(shell("xorriso -as mkisofs -quiet -o '" + image + "' '" + dir / "two" + "'"));
  const auto twice_in_image = test::run_tool({"-l", image});
  EXPECT_EQ(
      "Kestralune ver.0.2 by Mirobe.\n\nerror : more than one TUNE_BK.DS in the disc image: A/TUNE_BK.DS and "
      "B/TUNE_BK.DS. (" +
          image + ")\n",
      twice_in_image.output);
  EXPECT_EQ(1, twice_in_image.status);
}

// A raw image whose sectors change kind after its first: each sector read is
// checked, and one of another mode or form stops the track with the image broken,
// instead of music read at the wrong offsets.
TEST(DiscImage, ARawSectorOfAnotherKindIsBroken) {
  const test::TempDir dir;
  lay_out(small_game(), dir / "disc", {"folder", "SOUND/TUNE_BK.DS", "KOVA_318.42", nullptr});
  const std::string made = dir / "good.iso";
  ASSERT_TRUE(shell("xorriso -as mkisofs -quiet -o '" + made + "' '" + dir / "disc" + "'"));
  const Bytes good = test::read_file(made);
  const std::size_t record = record_of(good, "TUNE_BK.DS;1");
  const std::size_t bad = read_u32le(good.data() + record + 2) + 40;
  const struct {
    const char* what;
    std::size_t offset;
    std::uint8_t value;
  } changes[] = {{"Mode 1", 15, 1}, {"Form 2", 18, 0x28}, {"no sync", 1, 0}};
  for (const auto& change : changes) {
    Bytes image = raw_image(good, 2);
    image[bad * kRawSector + change.offset] = change.value;
    const std::string path = dir / "changed.bin";
    test::write_file(path, image);
    for (const char* mode : {"-e", test::kNoOption, "-d"}) {
      const auto run = test::run_tool(test::with_option(mode, {path, dir / "out"}));
      EXPECT_EQ(1, run.status) << change.what << " " << mode;
      EXPECT_NE(std::string::npos, run.output.find("error : disc image broken: sector " + std::to_string(bad) +
                                                   " is not Mode 2 Form 1. (" + path + "/SOUND/TUNE_BK.DS)"))
          << change.what << " " << mode << "\n"
          << run.output;
      fs::remove_all(dir / "out");
    }
  }
}

#if defined(TAVRIK_COMPRESSED_IMAGES)
// The sample game's image written as CSO (both versions) and ZSO by the tests'
// script, with Python's zlib and lz4.
std::string compressed_from(const std::string& iso, const std::string& kind, int block_size, int shift) {
  const std::string out = iso + "." + kind + "-" + std::to_string(block_size) + "-" + std::to_string(shift);
  const std::string script = std::string(TAVRIK_SOURCE_DIR) + "/tests/cli/scripts/write_cso.py";
  // Debian's own python, where python3-lz4 puts its module, before any other on the PATH.
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  EXPECT_TRUE(shell(python + " '" + script + "' '" + iso + "' '" + out + "' " + kind + " " +
                    std::to_string(block_size) + " " + std::to_string(shift)))
      << out;
  return out;
}

// Every reading mode on a CSO or ZSO image gives the files and the console of the
// same mode on the plain image, whatever the block size and index shift.
TEST(DiscImage, CompressedImagesGiveWhatThePlainImageGives) {
  const test::TempDir dir;
  lay_out(small_game(), dir / "disc", {"folder", "SOUND/TUNE_BK.DS", "KOVA_318.42", nullptr});
  const std::string iso = dir / "game.iso";
  ASSERT_TRUE(shell("xorriso -as mkisofs -quiet -o '" + iso + "' '" + dir / "disc" + "'"));
  std::map<std::string, std::pair<std::string, std::map<std::string, Bytes>>> expected;
  for (const char* mode : kModes) {
    const std::string out = dir / "out/";
    fs::remove_all(out);
    const auto result = test::run_tool(test::with_option(mode, {iso, out}));
    ASSERT_EQ(0, result.status) << result.output;
    expected[mode] = {console_without(result.output, out), files_in(out)};
  }
  const struct {
    const char* kind;
    int block_size;
    int shift;
  } forms[] = {{"cso1", 2'048, 0}, {"cso1", 16'384, 2}, {"zso", 2'048, 0}, {"zso", 16'384, 3}, {"cso2", 16'384, 1}};
  for (const auto& form : forms) {
    const std::string image = compressed_from(iso, form.kind, form.block_size, form.shift);
    for (const char* mode : kModes) {
      const std::string out = dir / "out/";
      fs::remove_all(out);
      const auto result = test::run_tool(test::with_option(mode, {image, out}));
      EXPECT_EQ(0, result.status) << image << " " << mode << "\n" << result.output;
      EXPECT_EQ(expected[mode].first, console_without(result.output, out)) << image << " " << mode;
      EXPECT_TRUE(expected[mode].second == files_in(out)) << image << " " << mode;
    }
  }
  // Music goes back only into a plain image: one line that says the way round.
  const std::string cso = dir / "game.iso.cso1-2048-0";
  const Bytes before = test::read_file(cso);
  fs::create_directories(dir / "edits");
  const auto replace = test::run_tool({"-r", cso, dir / "edits"});
  EXPECT_EQ(1, replace.status);
  EXPECT_NE(std::string::npos,
            replace.output.find("error : compressed disc image: music goes back only into a plain one (maxcso "
                                "--decompress, then tavrik -r, then maxcso). (" +
                                cso + ")\n"))
      << replace.output;
  EXPECT_EQ(before, test::read_file(cso));
}

// A CSO whose header or index does not hold gives one line and writes nothing; a
// block that does not decompress stops the track that reads it, with one line.
TEST(DiscImage, DamagedCompressedImagesAreBroken) {
  const test::TempDir dir;
  lay_out(small_game(), dir / "disc", {"folder", "SOUND/TUNE_BK.DS", "KOVA_318.42", nullptr});
  const std::string iso = dir / "game.iso";
  ASSERT_TRUE(shell("xorriso -as mkisofs -quiet -o '" + iso + "' '" + dir / "disc" + "'"));
  const Bytes good = test::read_file(compressed_from(iso, "cso1", 2'048, 0));
  ASSERT_GT(good.size(), 24u);
  const std::size_t blocks = read_u32le(good.data() + 8) / 2'048;
  const std::string broken = "error : disc image broken: ";
  const struct {
    const char* what;
    std::function<void(Bytes&)> damage;
    std::string line;
  } cases[] = {
      {"a block size of no power of two", [](Bytes& b) { write_u32le(b.data() + 16, 3'000); },
       broken + "its block size is not a power of two from 2,048 bytes to 16 MiB."},
      {"an unknown version", [](Bytes& b) { b[20] = 7; }, broken + "its version (7) is not known."},
      {"an index cut short", [&](Bytes& b) { b.resize(24 + 4 * blocks / 2); },
       broken + "its index lies past the file's end."},
      {"an entry past the end", [](Bytes& b) { write_u32le(b.data() + 24 + 4 * 40, 0x7FFF'FFFF); },
       broken + "block 40 lies past the file's end."},
      {"an index that falls", [](Bytes& b) { write_u32le(b.data() + 24 + 4 * 41, read_u32le(b.data() + 24 + 4 * 39)); },
       broken + "its index does not rise at block 41."},
  };
  for (const auto& c : cases) {
    Bytes image = good;
    c.damage(image);
    const std::string path = dir / "damaged.cso";
    test::write_file(path, image);
    for (const char* mode : kModes) {
      const auto result = test::run_tool(test::with_option(mode, {path, dir / "out"}));
      EXPECT_EQ("Kestralune ver.0.2 by Mirobe.\n\n" + c.line + " (" + path + ")\n", result.output) << c.what;
      EXPECT_EQ(1, result.status) << c.what << " " << mode;
      EXPECT_FALSE(fs::exists(dir / "out")) << c.what << " " << mode;
    }
  }
  // A deflated block of the archive made noise: the run that reads it says so.
  const Bytes plain = test::read_file(iso);
  const std::size_t archive = read_u32le(plain.data() + record_of(plain, "TUNE_BK.DS;1") + 2) + 5;
  const std::size_t block = archive % 7 == 3 ? archive + 1 : archive;
  Bytes image = good;
  const std::size_t from = read_u32le(image.data() + 24 + 4 * block);
  const std::size_t to = read_u32le(image.data() + 24 + 4 * (block + 1));
  std::fill(image.begin() + static_cast<std::ptrdiff_t>(from), image.begin() + static_cast<std::ptrdiff_t>(to), 0xFF);
  const std::string path = dir / "noise.cso";
  test::write_file(path, image);
  for (const char* mode : {"-e", "-d"}) {
    const auto result = test::run_tool({mode, path, dir / "noise"});
    EXPECT_EQ(1, result.status) << mode;
    EXPECT_NE(std::string::npos, result.output.find(broken + "block " + std::to_string(block) +
                                                    " does not decompress. (" + path + "/SOUND/TUNE_BK.DS)"))
        << mode << "\n"
        << result.output;
  }
}
#endif

}  // namespace
}  // namespace tavrik
