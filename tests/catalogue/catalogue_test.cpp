#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace tavrik {
namespace {

TEST(Catalogue, ReadsAnEntryFieldByFieldLittleEndian) {
  const std::array<std::uint8_t, kCatalogueEntrySize> bytes = {
      0x00, 0x00, 0xA9, 0x00, 0x00, 0x08, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,   // id, offset 0x800, size 7
      0xEE, 0xEE, 0xEE, 0xEE, 0x00, 0x31, 0x36, 0x00, 0xEE, 0xEE, 0xEE, 0xEE};  // noise, name 0x363100, noise
  const CatalogueEntry entry = read_catalogue_entry(bytes);
  EXPECT_EQ(0x00A90000u, entry.id);
  EXPECT_EQ(0x800u, entry.data_offset);
  EXPECT_EQ(7u, entry.size);
  EXPECT_EQ(0x363100u, entry.name_address);
}

test::CatalogueShape cut_at(std::uint64_t size) {
  test::CatalogueShape shape;
  shape.file_size = size;
  return shape;
}

test::CatalogueShape first_name_at(std::uint32_t address) {
  test::CatalogueShape shape;
  shape.name_address_of_first = address;
  return shape;
}

// A table that does not hold what its entries promise is broken where the damage is
// met. The table's offset (0x162A70) and the fixture's first name (0x163100) are
// written out on purpose: the layout is checked apart from the reader's constants.
TEST(Catalogue, TellsATrackTheEndAndADamagedTable) {
  test::CatalogueShape wrong_id;
  wrong_id.first_id = 0x00A90001;
  const std::vector<test::CatalogueTrack> two = {{"first.bin", 0, 100}, {"second.bin", 0, 200}};
  const struct {
    const char* what;
    std::vector<test::CatalogueTrack> tracks;
    test::CatalogueShape shape;
    int index;
    TableSlot slot;
  } cases[] = {
      {"a track", {{"a.bin", 0, 16}}, {}, 0, TableSlot::Track},
      {"the entry after the last", {{"a.bin", 0, 16}}, {}, 1, TableSlot::End},
      {"an empty table", {}, {}, 0, TableSlot::End},
      {"a wrong id", {{"a.bin", 0, 16}}, wrong_id, 0, TableSlot::Broken},
      {"a wrong id on an empty table", {}, wrong_id, 0, TableSlot::Broken},
      {"a name that fills the window, its NUL the last byte",
       {{std::string(1'279, 'n'), 0, 16}},
       {},
       0,
       TableSlot::Track},
      {"a name one byte longer than the window holds", {{std::string(1'280, 'n'), 0, 16}}, {}, 0, TableSlot::Broken},
      {"a file ending inside the first entry", two, cut_at(0x162A70 + 10), 0, TableSlot::Broken},
      {"a file ending inside the second entry", two, cut_at(0x162A70 + 24 + 10), 1, TableSlot::Broken},
      {"a name address below the bias", two, first_name_at(0x1FFFFF), 0, TableSlot::Broken},
      {"a name address beyond the file", two, first_name_at(0x7FFFFFFF), 0, TableSlot::Broken},
      {"a name without its NUL at the file's end", {{"first.bin", 0, 100}}, cut_at(0x163100 + 5), 0, TableSlot::Broken},
      {"a name and its NUL ending the file", {{"first.bin", 0, 100}}, cut_at(0x163100 + 10), 0, TableSlot::Track},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    test::write_file(dir / "KOVA_318.42", test::build_catalogue(c.tracks, c.shape));
    const platform::FileHandle file = platform::open_for_reading(dir / "KOVA_318.42");
    CatalogueEntry entry;
    std::string name;
    EXPECT_EQ(c.slot, read_table_slot(ByteSource(file.get()), c.index, entry, name)) << c.what;
    if (c.slot == TableSlot::Track) {
      EXPECT_EQ(c.tracks[0].name, name);
    }
  }
}

}  // namespace
}  // namespace tavrik
