#include "app/track_selection.h"

#include <gtest/gtest.h>

namespace tavrik {
namespace {

// Each form of selection against the sample game's names, as -l lists them.
TEST(TrackSelection, ChoosesByIndexRangeAndGlob) {
  const std::vector<std::string> names = {"bgm\\title.bin", "stage1.bgm.bin",     "bgm\\boss.theme.bin",
                                          "town.bin",       "ending.credits.bin", "jingle.bin"};
  const struct {
    std::vector<std::string> selections;
    std::string chosen;  // a digit for each track chosen, from 1
  } cases[] = {
      {{}, "123456"},      {{"3"}, "3"},
      {{"2-4"}, "234"},    {{"4-2"}, ""},
      {{"0"}, ""},         {{"7"}, ""},
      {{"bgm\\*"}, "13"},  {{"*.bgm.*"}, "2"},
      {{"?own.bin"}, "4"}, {{"BGM\\*"}, ""},  // case counts
      {{"*"}, "123456"},   {{"6", "1-2", "town*"}, "1246"},
      {{"-3"}, ""},        {{"3-"}, ""},
  };
  for (const auto& c : cases) {
    const TrackSelection selection(c.selections);
    std::string chosen;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (selection.chooses(static_cast<int>(i) + 1, names[i])) chosen += std::to_string(i + 1);
    }
    std::string what;
    for (const auto& s : c.selections) what += s + " ";
    EXPECT_EQ(c.chosen, chosen) << what;
  }
}

TEST(TrackSelection, GlobsWithoutBacktrackingBlowUp) {
  const std::string many(10'000, 'a');
  EXPECT_TRUE(glob_matches("*a*a*a*a*a*a*a*", many));
  EXPECT_FALSE(glob_matches("*a*a*a*a*a*a*a*b", many));
  EXPECT_TRUE(glob_matches("", ""));
  EXPECT_FALSE(glob_matches("", "a"));
  EXPECT_TRUE(glob_matches("a*", "a"));
}

}  // namespace
}  // namespace tavrik
