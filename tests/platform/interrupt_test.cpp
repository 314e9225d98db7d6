#include "platform/interrupt.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace tavrik {
namespace {

// What the signal or console handler does before the process ends, called directly:
// the file named last is removed, and nothing once it is cleared.
TEST(Interrupt, TheHandlerRemovesTheFileInProgressOnly) {
  test::TempDir dir;
  const std::string in_progress = dir / ".track.bin.1-0.part";
  const std::string finished = dir / "finished.bin";
  test::write_file(in_progress, {1, 2, 3});
  test::write_file(finished, {4, 5, 6});

  platform::set_interrupted_output(finished);
  platform::clear_interrupted_output();
  platform::remove_interrupted_output();
  EXPECT_TRUE(test::file_exists(finished));

  platform::set_interrupted_output(in_progress);
  platform::remove_interrupted_output();
  EXPECT_FALSE(test::file_exists(in_progress));
  EXPECT_TRUE(test::file_exists(finished));
  platform::clear_interrupted_output();
}

// On Windows the file is removed while the writer still holds it open.
TEST(Interrupt, AFileStillOpenForWritingIsRemoved) {
  test::TempDir dir;
  const std::string path = dir / ".open.part";
  bool name_taken = false;
  platform::FileHandle file = platform::create_new_file(path, name_taken);
  ASSERT_TRUE(file);
  std::fputs("partial", file.get());
  platform::set_interrupted_output(path);
  platform::remove_interrupted_output();
  platform::clear_interrupted_output();
  file.reset();
  EXPECT_FALSE(test::file_exists(path));
}

// A name that something already holds (a killed run's leftover whose process
// number came round again) is never named for the handler; a file created is.
TEST(Interrupt, OnlyAFileThisRunCreatedIsRemoved) {
  test::TempDir dir;
  const std::string leftover = dir / ".track.bin.7-0.part";
  test::write_file(leftover, {1, 2, 3});
  bool name_taken = false;
  EXPECT_FALSE(platform::create_removed_on_interrupt(leftover, name_taken));
  EXPECT_TRUE(name_taken);
  platform::remove_interrupted_output();
  EXPECT_TRUE(test::file_exists(leftover));

  const std::string created = dir / ".track.bin.7-1.part";
  platform::FileHandle file = platform::create_removed_on_interrupt(created, name_taken);
  ASSERT_TRUE(file);
  platform::remove_interrupted_output();
  platform::clear_interrupted_output();
  file.reset();
  EXPECT_FALSE(test::file_exists(created));
  EXPECT_TRUE(test::file_exists(leftover));
}

}  // namespace
}  // namespace tavrik
