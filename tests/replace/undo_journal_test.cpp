// The undo journal: what it saved comes back whole, and a journal that is damaged,
// cut short or made for other files is refused without a byte written.

#include "replace/undo_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/fixtures.h"

namespace tavrik {
namespace {

using test::Bytes;

Bytes counting(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return bytes;
}

// Two files, their journal of three ranges, and then new bytes over those ranges.
struct JournaledFiles {
  test::TempDir dir;
  std::string data_path = dir / "TUNE_BK.DS";
  std::string catalogue_path = dir / "KOVA_318.42";
  std::string journal = undo_journal_path(data_path);
  Bytes old_data = counting(3'000'000, 1);
  Bytes old_catalogue = counting(5'000, 2);
  std::vector<SavedRange> ranges = {
      {GameFile::Data, 0, 10}, {GameFile::Data, 1'000'000, 1'500'000}, {GameFile::Catalogue, 4'000, 4}};

  JournaledFiles() {
    test::write_file(data_path, old_data);
    test::write_file(catalogue_path, old_catalogue);
    platform::FileHandle data = platform::open_for_updating(data_path);
    platform::FileHandle catalogue = platform::open_for_updating(catalogue_path);
    EXPECT_TRUE(write_undo_journal(journal, {data.get(), catalogue.get()}, ranges));
    for (const SavedRange& range : ranges) {
      const Bytes fresh(range.length, 0xEE);
      EXPECT_TRUE(
          platform::write_at(range.file == GameFile::Data ? data.get() : catalogue.get(), range.position, fresh));
    }
  }

  JournalReport restore(bool& restored) const {
    platform::FileHandle data = platform::open_for_updating(data_path);
    platform::FileHandle catalogue = platform::open_for_updating(catalogue_path);
    return restore_undo_journal(journal, {data.get(), catalogue.get()}, restored);
  }
};

TEST(UndoJournal, PutsBackEveryRangeAndGoes) {
  const JournaledFiles files;
  ASSERT_NE(files.old_data, test::read_file(files.data_path));
  bool restored = false;
  EXPECT_EQ(JournalCheck::Sound, files.restore(restored).check);
  EXPECT_TRUE(restored);
  EXPECT_EQ(files.old_data, test::read_file(files.data_path));
  EXPECT_EQ(files.old_catalogue, test::read_file(files.catalogue_path));
  EXPECT_FALSE(test::file_exists(files.journal));
  // No temporary is left beside it either.
  EXPECT_EQ(2u, std::distance(std::filesystem::directory_iterator(files.dir.path()), {}));
}

TEST(UndoJournal, ABadJournalIsLeftAsItIsAndNothingWritten) {
  const struct {
    const char* what;
    std::function<void(const JournaledFiles&)> spoil;
  } cases[] = {
      {"a byte of saved data changed",
       [](const JournaledFiles& files) {
         Bytes journal = test::read_file(files.journal);
         journal[journal.size() / 2] ^= 1;
         test::write_file(files.journal, journal);
       }},
      {"cut short",
       [](const JournaledFiles& files) {
         Bytes journal = test::read_file(files.journal);
         journal.resize(journal.size() - 100);
         test::write_file(files.journal, journal);
       }},
      {"not a journal", [](const JournaledFiles& files) { test::write_file(files.journal, Bytes(64, 'x')); }},
      {"the data file has another size",
       [](const JournaledFiles& files) {
         Bytes data = test::read_file(files.data_path);
         data.push_back(0);
         test::write_file(files.data_path, data);
       }},
  };
  for (const auto& row : cases) {
    const JournaledFiles files;
    row.spoil(files);
    const Bytes data = test::read_file(files.data_path);
    const Bytes journal = test::read_file(files.journal);
    bool restored = true;
    EXPECT_EQ(JournalCheck::Broken, files.restore(restored).check) << row.what;
    EXPECT_FALSE(restored) << row.what;
    EXPECT_EQ(data, test::read_file(files.data_path)) << row.what;
    EXPECT_EQ(journal, test::read_file(files.journal)) << row.what;
  }
}

}  // namespace
}  // namespace tavrik
