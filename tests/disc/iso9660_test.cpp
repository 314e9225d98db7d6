#include "disc/iso9660.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tavrik
