#include "output/track_name.h"

#include <gtest/gtest.h>

namespace tavrik {
namespace {

TEST(OutputName, KeepsFilesInsideTheOutputFolder) {
  const struct {
    const char* name;
    bool safe;
  } cases[] = {
      {"title.bin", true},
      {"bgm\\title.bin", true},
      {"bgm/boss.theme.bin", true},
      {"a..b", true},
      {"...", true},
      {"x\\..y", true},
      {"", false},
      {"..", false},
      {"..\\x.bin", false},
      {"bgm/../../x", false},
      {"bgm\\..", false},
      {"/etc/x", false},
      {"\\x.bin", false},
      {"C:\\x.bin", false},
      {"x.bin:stream", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.safe, is_safe_track_name(c.name)) << c.name;
}

}  // namespace
}  // namespace tavrik
