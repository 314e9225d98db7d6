#include "util/console.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace tavrik {
namespace {

// A line is printed whole whatever its length, including the one that just fills
// the stack buffer, whose last character must not give way to the terminating NUL.
TEST(Console, PrintsLinesOfEveryLengthWhole) {
  for (const std::size_t length : {1'022u, 1'023u, 1'024u, 1'025u, 5'000u}) {
    const std::string line = std::string(length - 2, 'p') + "z\n";
    test::ConsoleCapture console;
    EXPECT_EQ(static_cast<int>(length), print("%s", line.c_str())) << length;
    EXPECT_EQ(line, console.text()) << length;
  }
}

TEST(Console, ShowsControlBytesAndDeleteAsQuestionMarks) {
  EXPECT_EQ("?a?b~?\x80?", printable(std::string_view("\x1f"
                                                      "a\x01"
                                                      "b~\x7f\x80\n",
                                                      8)));
  EXPECT_EQ(" !", printable(" !"));
}

}  // namespace
}  // namespace tavrik
