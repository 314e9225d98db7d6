#include "disc/iso9660.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "util/little_endian.h"

namespace tavrik {
namespace {

// Names on a disc differ from the wanted one by ASCII case and a version suffix,
// on either side; anything else is another name.
TEST(DiscNames, MatchButForCaseAndVersion) {
  const struct {
    const char* recorded;
    const char* wanted;
    bool same;
  } cases[] = {
      {"TUNE_BK.DS", "TUNE_BK.DS", true},      {"tune_bk.ds;1", "TUNE_BK.DS", true},
      {"Tune_Bk.Ds;12", "tune_bk.ds", true},   {"SLUS_999.99", "SLUS_999.99;1", true},
      {"TUNE_BK.DS;", "TUNE_BK.DS", false},    {"TUNE_BK.DS;1a", "TUNE_BK.DS", false},
      {"TUNE_BK.D", "TUNE_BK.DS", false},      {"TUNE_BK.DSX", "TUNE_BK.DS", false},
      {"TUNE\xC9K.DS", "TUNE\xE9K.DS", false},  // no case beyond ASCII
  };
  for (const auto& c : cases) EXPECT_EQ(c.same, names_file(c.recorded, c.wanted)) << c.recorded << " " << c.wanted;
  EXPECT_EQ("TUNE_BK.DS;1", disc_file_name("SOUND/BGM/TUNE_BK.DS;1"));
  EXPECT_EQ("KOVA_318.42", disc_file_name("KOVA_318.42"));
}

// A folder whose records fill its sector to byte 2,020 and then begin one more
// that could not fit: the tree is broken, and no field of that last record is
// read from beyond the sector.
TEST(DiscTree, ARecordThatCannotFitItsSectorIsBrokenAndNeverRead) {
  constexpr std::size_t kSector = 2'048;
  constexpr std::uint32_t kRoot = 18;
  std::vector<std::uint8_t> image(20 * kSector, 0);
  std::uint8_t* primary = image.data() + 16 * kSector;
  primary[0] = 1;
  std::copy_n("CD001", 5, primary + 1);
  primary[6] = 1;
  primary[128] = 0x00;
  primary[129] = 0x08;  // 2,048-byte blocks
  primary[156] = 34;
  write_u32le(primary + 156 + 2, kRoot);
  write_u32le(primary + 156 + 10, kSector);
  image[17 * kSector] = 255;
  // Records of the folder itself (name byte 0), 58 of 34 bytes and one of 48.
  std::uint8_t* folder = image.data() + kRoot * kSector;
  std::size_t at = 0;
  for (int i = 0; i < 59; ++i) {
    const std::uint8_t length = i < 58 ? 34 : 48;
    folder[at] = length;
    folder[at + 32] = 1;
    at += length;
  }
  ASSERT_EQ(2'020u, at);
  folder[at] = 34;  // 34 bytes from 2,020 would end past the sector
  std::FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  ASSERT_EQ(image.size(), std::fwrite(image.data(), 1, image.size(), file));
  std::fflush(file);
  const DiscTree tree = read_disc_tree(DiscSectors{file, SectorFormat::Plain, 20, nullptr});
  EXPECT_EQ("a directory record is broken", tree.problem);
  std::fclose(file);
}

// A directory record; returns its length.
std::size_t put_record(std::uint8_t* at, const std::string& name, std::uint32_t extent, std::uint32_t size,
                       bool folder) {
  const std::size_t length = (33 + name.size() + 1) & ~std::size_t{1};
  at[0] = static_cast<std::uint8_t>(length);
  write_u32le(at + 2, extent);
  write_u32le(at + 10, size);
  at[25] = folder ? 0x02 : 0x00;
  at[32] = static_cast<std::uint8_t>(name.size());
  std::copy(name.begin(), name.end(), at + 33);
  return length;
}

// Every entry keeps its whole path: 32 folders of 200-byte names with thousands
// of files at the bottom would take hundreds of megabytes from a small image. The
// paths' bytes together are bounded, and such a tree is broken.
TEST(DiscTree, PathsTooLongTogetherAreBroken) {
  constexpr std::size_t kSector = 2'048;
  constexpr std::uint32_t kFirstFolder = 18;
  constexpr std::uint32_t kDepth = 32;
  constexpr std::uint32_t kFiles = 3'000;
  constexpr std::uint32_t kFilesPerSector = kSector / 40;  // records of 40 bytes, back to back
  constexpr std::uint32_t kBottomSectors = (kFiles + kFilesPerSector - 1) / kFilesPerSector;
  const std::uint32_t sectors = kFirstFolder + kDepth + kBottomSectors;
  std::vector<std::uint8_t> image(sectors * kSector, 0);
  std::uint8_t* primary = image.data() + 16 * kSector;
  primary[0] = 1;
  std::copy_n("CD001", 5, primary + 1);
  primary[128] = 0x00;
  primary[129] = 0x08;
  put_record(primary + 156, std::string(1, '\0'), kFirstFolder, kSector, true);
  image[17 * kSector] = 255;
  // The root and 31 folders below it each hold one folder; the last holds the files.
  for (std::uint32_t level = 0; level < kDepth; ++level) {
    std::uint8_t* folder = image.data() + (kFirstFolder + level) * kSector;
    const bool last = level + 1 == kDepth;
    put_record(folder, std::string(200, static_cast<char>('A' + level % 26)), kFirstFolder + level + 1,
               last ? kBottomSectors * kSector : kSector, true);
  }
  for (std::uint32_t i = 0; i < kFiles; ++i) {
    std::uint8_t* sector = image.data() + (kFirstFolder + kDepth + i / kFilesPerSector) * kSector;
    put_record(sector + (i % kFilesPerSector) * 40, std::to_string(100'000 + i), 0, 0, false);
  }
  std::FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  ASSERT_EQ(image.size(), std::fwrite(image.data(), 1, image.size(), file));
  std::fflush(file);
  const DiscTree tree = read_disc_tree(DiscSectors{file, SectorFormat::Plain, sectors, nullptr});
  EXPECT_EQ("its paths are too long together", tree.problem);
  std::fclose(file);
}

}  // namespace
}  // namespace tavrik
