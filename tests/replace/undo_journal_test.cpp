// The undo journal: what it saved comes back whole, and a journal that is damaged,
// cut short, made for other files, or that would overwrite bytes written since is
// refused without a byte written.

#include "replace/undo_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/paths.h"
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
  Bytes fresh = Bytes(1'500'000, 0xEE);
  std::vector<SavedRange> ranges = {{GameFile::Data, 0, std::span(fresh).first(10)},
                                    {GameFile::Data, 1'000'000, std::span(fresh)},
                                    {GameFile::Catalogue, 4'000, std::span(fresh).first(4)}};

  // With `written`, the new bytes go over all but the last range (a run stopped
  // before it).
  explicit JournaledFiles(std::size_t written = 3) {
    test::write_file(data_path, old_data);
    test::write_file(catalogue_path, old_catalogue);
    platform::FileHandle data = platform::open_for_updating(data_path);
    platform::FileHandle catalogue = platform::open_for_updating(catalogue_path);
    EXPECT_TRUE(write_undo_journal(journal, {data.get(), catalogue.get()}, ranges));
    for (std::size_t i = 0; i < written; ++i) {
      const SavedRange& range = ranges[i];
      EXPECT_TRUE(platform::write_at(range.file == GameFile::Data ? data.get() : catalogue.get(), range.position,
                                     range.planned));
    }
  }

  JournalReport restore(bool& restored) const {
    platform::FileHandle data = platform::open_for_updating(data_path);
    platform::FileHandle catalogue = platform::open_for_updating(catalogue_path);
    return restore_undo_journal(journal, {data.get(), catalogue.get()}, restored);
  }
};

// Whether the writing stopped after every range, or before the last one.
TEST(UndoJournal, PutsBackEveryRangeAndGoes) {
  for (const std::size_t written : {3u, 2u}) {
    const JournaledFiles files(written);
    ASSERT_NE(files.old_data, test::read_file(files.data_path));
    bool restored = false;
    EXPECT_EQ(JournalCheck::Sound, files.restore(restored).check) << written;
    EXPECT_TRUE(restored);
    EXPECT_EQ(files.old_data, test::read_file(files.data_path));
    EXPECT_EQ(files.old_catalogue, test::read_file(files.catalogue_path));
    EXPECT_FALSE(test::file_exists(files.journal));
    // No temporary is left beside it either.
    EXPECT_EQ(2u, std::distance(std::filesystem::directory_iterator(files.dir.path()), {}));
  }
}

// Every path to the data file finds one journal: the real one's.
TEST(UndoJournal, IsFoundByTheFilesRealPath) {
  if (platform::kIsWindows) GTEST_SKIP() << "no symbolic links under wine; the system spells the real path its way";
  const JournaledFiles files;
  const std::string link = files.dir / "link.DS";
  std::filesystem::create_symlink(files.data_path, link);
  EXPECT_EQ(files.journal, undo_journal_path(link));
  EXPECT_EQ(files.journal, undo_journal_path(files.dir / "./TUNE_BK.DS"));
}

// A damaged journal, one beside another copy of the game, or one over bytes
// changed since: left as it is, and nothing is written.
TEST(UndoJournal, ABadJournalIsLeftAsItIsAndNothingWritten) {
  const struct {
    const char* what;
    JournalCheck check;
    std::function<void(const JournaledFiles&)> spoil;
  } cases[] = {
      {"a byte of saved data changed", JournalCheck::Broken,
       [](const JournaledFiles& files) {
         Bytes journal = test::read_file(files.journal);
         journal[journal.size() / 2] ^= 1;
         test::write_file(files.journal, journal);
       }},
      {"cut short", JournalCheck::Broken,
       [](const JournaledFiles& files) {
         Bytes journal = test::read_file(files.journal);
         journal.resize(journal.size() - 100);
         test::write_file(files.journal, journal);
       }},
      {"not a journal", JournalCheck::Broken,
       [](const JournaledFiles& files) { test::write_file(files.journal, Bytes(64, 'x')); }},
      {"the data file has another size", JournalCheck::Foreign,
       [](const JournaledFiles& files) {
         Bytes data = test::read_file(files.data_path);
         data.push_back(0);
         test::write_file(files.data_path, data);
       }},
      {"a byte edited in a journaled range", JournalCheck::Foreign,
       [](const JournaledFiles& files) {
         Bytes data = test::read_file(files.data_path);
         data[1'200'000] = 0x11;
         test::write_file(files.data_path, data);
       }},
      {"another copy of the game under the journal's name", JournalCheck::Foreign,
       [](const JournaledFiles& files) {
         const std::string copy = files.dir / "copy";
         test::write_file(copy, test::read_file(files.data_path));
         std::filesystem::rename(copy, files.data_path);
       }},
  };
  for (const auto& row : cases) {
    const JournaledFiles files;
    row.spoil(files);
    const Bytes data = test::read_file(files.data_path);
    const Bytes journal = test::read_file(files.journal);
    bool restored = true;
    EXPECT_EQ(row.check, files.restore(restored).check) << row.what;
    EXPECT_FALSE(restored) << row.what;
    EXPECT_EQ(data, test::read_file(files.data_path)) << row.what;
    EXPECT_EQ(journal, test::read_file(files.journal)) << row.what;
  }
}

}  // namespace
}  // namespace tavrik
