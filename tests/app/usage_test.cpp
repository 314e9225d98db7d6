#include "app/usage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include "support/fixtures.h"

namespace tavrik {
namespace {

std::string to_shift_jis(const std::string& utf8) {
  iconv_t converter = iconv_open("CP932", "UTF-8");
  std::string in = utf8;
  std::string out(in.size() * 2, '\0');
  char* in_at = in.data();
  char* out_at = out.data();
  std::size_t in_left = in.size();
  std::size_t out_left = out.size();
  iconv(converter, &in_at, &in_left, &out_at, &out_left);
  iconv_close(converter);
  out.resize(out.size() - out_left);
  return out;
}

// In the C locale the usage text is the Shift-JIS bytes, and the status is the byte
// count of its last line.
TEST(Usage, PrintsTheSixLinesInShiftJis) {
  setenv("LC_ALL", "C", 1);
  test::ConsoleCapture console;
  EXPECT_EQ(26, print_usage());
  const std::string last_line = to_shift_jis("  /?          これを表示.\n");
  EXPECT_EQ(26u, last_line.size());
  const std::string expected = "Usage : tavrik [/e] [/d] <file_name> [dest_path]\n" +
                               to_shift_jis(
                                   "  file_name   TUNE_BK.DSの場所.\n"
                                   "  dest_path   出力先.\n"
                                   "  /e          ファイルを未加工のまま切り出します.\n"
                                   "  /d          ファイルをwavに変換して切り出します.\n") +
                               last_line;
  EXPECT_EQ(expected, console.text());
}

}  // namespace
}  // namespace tavrik
