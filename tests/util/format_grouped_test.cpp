#include "util/format_grouped.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrik {
namespace {

TEST(FormatGrouped, GroupsDigitsByThree) {
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1'000, "1,000"},
      {12'345, "12,345"},
      {999'999'999, "999,999,999"},
      {1'000'000'000, "1,000,000,000"},
      {2'147'483'647, "2,147,483,647"},
      {-1, "-1"},
      {-1'000, "-1,000"},
      {-2'147'483'648LL, "-2,147,483,648"},
      // Sizes are unsigned: the largest 32-bit size is not -1.
      {4'294'967'295LL, "4,294,967,295"},
      // A total of sixty such sizes needs more than ten digits.
      {60 * 4'294'967'295LL, "257,698,037,700"},
      {INT64_MIN, "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, format_grouped(c.value)) << c.value;
}

}  // namespace
}  // namespace tavrik
