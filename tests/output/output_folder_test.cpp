// The rules every output follows, whichever writer makes it: names that stay
// inside, inputs never replaced, nothing written through what stands at a name,
// temporary names that never touch a file already there, and one file for one track.

#include "output/output_folder.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>

#include "support/fixtures.h"
#include "writers/writers.h"

namespace tavrik {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

Bytes numbered_bytes(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return bytes;
}

// Each rule on its own, in-process on every system: what the folder answers for a
// name, and, where it takes it, that the committed bytes are at the final path.
TEST(OutputFolder, AdmitsCreatesAndRefusesByItsRules) {
  const Bytes bytes = {1, 2, 3};
  const struct {
    const char* what;
    std::string name;
    std::function<void(const test::TempDir&)> before;
    Refusal refusal;
    bool needs_permissions = false;  // root writes a read-only file all the same
  } rows[] = {
      {"a plain name", "x.bin", nullptr, Refusal::None},
      {"a folder in the name", "bgm\\x.bin", nullptr, Refusal::None},
      {"a climb out", "..\\x.bin", nullptr, Refusal::UnsafeName},
      {"a control byte", "x\x01.bin", nullptr, Refusal::UnsafeName},
      {"the data file", "TUNE_BK.DS", nullptr, Refusal::UnsafeName},
      {"a folder in the place", "x.bin", [](const test::TempDir& dir) { fs::create_directory(dir / "x.bin"); },
       Refusal::CantCreate},
      {"a read-only file in the place", "x.bin",
       [](const test::TempDir& dir) {
         test::write_file(dir / "x.bin", {9});
         fs::permissions(dir / "x.bin", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       Refusal::CantCreate, true},
      {"a file in the place of a folder of the name", "file\\x.bin",
       [](const test::TempDir& dir) { test::write_file(dir / "file", {9}); }, Refusal::CantCreate},
      {"an earlier file, replaced", "x.bin", [](const test::TempDir& dir) { test::write_file(dir / "x.bin", {9}); },
       Refusal::None},
  };
  for (const auto& row : rows) {
#ifndef _WIN32
    if (row.needs_permissions && geteuid() == 0) continue;  // the fault table runs it as nobody
#endif
    test::DataFixture fixture(Bytes(10));
    if (row.before) row.before(fixture.dir);
    const Track track{row.name, 0, 10};
    const OutputName name = output_name(row.name);
    const std::string path = fixture.out() + name.text;
    AtomicOutput output;
    EXPECT_EQ(row.refusal, fixture.folder.open(output, {name, name.text, path}, track)) << row.what;
    if (row.refusal != Refusal::None) continue;
    ASSERT_TRUE(output.write(bytes)) << row.what;
    ASSERT_TRUE(fixture.folder.publish(output, track)) << row.what;
    EXPECT_EQ(bytes, test::read_file(platform::native_path(path))) << row.what;
  }
}

#ifndef _WIN32
// A link at an output's name is replaced by the file, never written through.
TEST(OutputFolder, ReplacesALinkAtTheNameWithoutWritingThroughIt) {
  test::DataFixture fixture(Bytes(10));
  test::write_file(fixture.dir / "target", {9});
  fs::create_symlink(fixture.dir / "target", fixture.dir / "x.bin");
  const Track track{"x.bin", 0, 10};
  const OutputName name = output_name(track.name);
  AtomicOutput output;
  ASSERT_EQ(Refusal::None, fixture.folder.open(output, {name, name.text, fixture.out() + "x.bin"}, track));
  ASSERT_TRUE(output.write(Bytes{1}));
  ASSERT_TRUE(fixture.folder.publish(output, track));
  EXPECT_FALSE(fs::is_symlink(fixture.dir / "x.bin"));
  EXPECT_EQ(Bytes{1}, test::read_file(fixture.dir / "x.bin"));
  EXPECT_EQ(Bytes{9}, test::read_file(fixture.dir / "target"));
}
#endif

// An output dropped before it is committed leaves nothing, and an earlier file stays.
TEST(AtomicOutput, DroppedUncommittedLeavesTheEarlierFile) {
  test::TempDir dir;
  test::write_file(dir / "x.bin", {9});
  TemporaryNumbers numbers;
  {
    AtomicOutput output;
    ASSERT_TRUE(output.create(dir / "x.bin", numbers));
    ASSERT_TRUE(output.write(Bytes{1, 2}));
  }
  EXPECT_EQ(Bytes{9}, test::read_file(dir / "x.bin"));
  EXPECT_EQ(1, std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}));
}

// A file at a temporary's name (left by a killed run whose process number came
// round again, or a hard link planted there) is passed over: never opened, never
// truncated, and the track still gets its file.
TEST(TrackOutput, PassesOverTemporaryNamesAlreadyTaken) {
  test::DataFixture fixture(numbered_bytes(100));
  const std::string prefix = fixture.out() + ".x.bin." + std::to_string(platform::process_number()) + "-";
  const Bytes leftover = {'l', 'e', 'f', 't'};
  const Bytes precious = {'k', 'e', 'e', 'p'};
  test::write_file(prefix + "0.part", leftover);
  test::write_file(fixture.dir / "precious", precious);
  fs::create_hard_link(fixture.dir / "precious", prefix + "1.part");

  test::ConsoleCapture console;
  EXPECT_EQ(test::TrackOutcome::Written, test::extract_raw(fixture, {"x.bin", 10, 50}));
  EXPECT_EQ(".", console.text());
  const Bytes all = numbered_bytes(60);
  EXPECT_EQ(Bytes(all.begin() + 10, all.end()), test::read_file(fixture.out() + "x.bin"));
  EXPECT_EQ(leftover, test::read_file(prefix + "0.part"));
  EXPECT_EQ(precious, test::read_file(prefix + "1.part"));
  EXPECT_EQ(precious, test::read_file(fixture.dir / "precious"));
  EXPECT_FALSE(test::file_exists(prefix + "2.part"));
}

// A name as long as the system allows is written: its temporary name, which adds to
// it, is cut short enough.
TEST(TrackOutput, WritesNamesUpToTheSystemsLongest) {
  test::DataFixture fixture(numbered_bytes(100));
  for (const std::size_t length : {242u, 250u, 255u}) {
    const std::string name = std::string(length - 4, 'n') + ".bin";
    test::ConsoleCapture console;
    EXPECT_EQ(test::TrackOutcome::Written, test::extract_raw(fixture, {name, 0, 20})) << length;
    EXPECT_EQ(".", console.text()) << length;
    EXPECT_EQ(numbered_bytes(20), test::read_file(fixture.out() + name)) << length;
  }
}

// A path that leads to a file this run published for another entry is refused before
// anything is read, however it is spelled; the same entry may be written again.
TEST(TrackOutput, RefusesAFileAlreadyPublishedForAnotherEntry) {
  test::DataFixture fixture(numbered_bytes(100));
  fs::create_directory(fixture.out() + "sub");
#ifndef _WIN32
  fs::create_directory_symlink(fixture.out() + "sub", fixture.out() + "alias");
  const std::string other_spelling = "alias\\x.bin";
#else
  const std::string other_spelling = "SUB\\X.bin";  // Windows names ignore case
#endif
  const struct {
    std::string name;
    std::uint32_t offset, size;
    bool refused;
  } tracks[] = {
      {"sub\\x.bin", 0, 10, false},    // published
      {"sub\\x.bin", 0, 11, true},     // the same offset, another size
      {other_spelling, 10, 10, true},  // another entry reaching the same file
      {other_spelling, 0, 10, false},  // the same entry again
      {"sub\\y.bin", 20, 10, false},
  };
  for (const auto& track : tracks) {
    test::ConsoleCapture console;
    const test::TrackOutcome outcome = test::extract_raw(fixture, {track.name, track.offset, track.size});
    EXPECT_EQ(track.refused ? test::TrackOutcome::Failed : test::TrackOutcome::Written, outcome) << track.name;
    EXPECT_EQ(track.refused ? "error : file name used twice. (" + fixture.out() + track.name + ")\n" : ".",
              console.text());
  }
  EXPECT_EQ(numbered_bytes(10), test::read_file(fixture.out() + "sub/x.bin"));
}

// A file that a track replaced is forgotten: a later file that the system gives its
// identity (numbers are reused) is no file of this run, and is not refused.
TEST(TrackOutput, ForgetsTheIdentityOfAReplacedFile) {
  test::DataFixture fixture(numbered_bytes(100));
  platform::FileIdentity replaced;
  const std::string reusing = fixture.out() + "b.bin";
  fixture.folder.look_up_identities_with([&](const std::string& path, platform::FileIdentity& identity) {
    if (path != reusing || replaced == platform::FileIdentity{}) return platform::identity_at(path, identity);
    identity = replaced;
    return true;
  });
  test::ConsoleCapture console;
  ASSERT_EQ(test::TrackOutcome::Written, test::extract_raw(fixture, {"a.bin", 0, 10}));
  platform::FileIdentity first;
  ASSERT_TRUE(platform::identity_at(fixture.out() + "a.bin", first));
  // The same entry again replaces the file: a new one takes the name.
  ASSERT_EQ(test::TrackOutcome::Written, test::extract_raw(fixture, {"a.bin", 0, 10}));
  replaced = first;
  test::write_file(reusing, {1, 2, 3});
  EXPECT_EQ(test::TrackOutcome::Written, test::extract_raw(fixture, {"b.bin", 20, 10}));
  EXPECT_EQ("...", console.text());
  const Bytes all = numbered_bytes(100);
  EXPECT_EQ(Bytes(all.begin() + 20, all.begin() + 30), test::read_file(reusing));
}

}  // namespace
}  // namespace tavrik
