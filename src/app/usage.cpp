#include "app/usage.h"

#include <array>
#include <cstring>

#include "platform/terminal.h"
#include "util/console.h"

namespace tavrik {
namespace {

constexpr const char* kGrammarLine = "Usage : tavrik [/e] [/d] <file_name> [dest_path]\n";

// clang-format off
// The five explanation lines, Japanese, in Shift-JIS (code page 932).
constexpr std::array<const char*, 5> kLinesShiftJis = {
    // "  file_name   TUNE_BK.DS no basho." : where TUNE_BK.DS lies
    "  file_name   TUNE_BK.DS\x82\xCC\x8F\xEA\x8F\x8A.\n",
    // "  dest_path   shutsuryokusaki." : the output destination
    "  dest_path   \x8F" "o\x97\xCD\x90\xE6.\n",
    // "  /e          fairu o mikakou no mama kiridashimasu." : cuts out each file unprocessed
    "  /e          \x83t\x83@\x83" "C\x83\x8B\x82\xF0\x96\xA2\x89\xC1\x8D" "H\x82\xCC\x82\xDC\x82\xDC\x90\xD8\x82\xE8\x8F"
    "o\x82\xB5\x82\xDC\x82\xB7.\n",
    // "  /d          fairu o wav ni henkan shite kiridashimasu." : converts each file to wav while cutting it out
    "  /d          \x83t\x83@\x83" "C\x83\x8B\x82\xF0wav\x82\xC9\x95\xCF\x8A\xB7\x82\xB5\x82\xC4\x90\xD8\x82\xE8\x8F"
    "o\x82\xB5\x82\xDC\x82\xB7.\n",
    // "  /?          kore o hyouji." : shows this usage
    "  /?          \x82\xB1\x82\xEA\x82\xF0\x95\x5C\x8E\xA6.\n",
};

// The same five lines in UTF-8, for a locale that writes UTF-8.
constexpr std::array<const char*, 5> kLinesUtf8 = {
    "  file_name   TUNE_BK.DS\xE3\x81\xAE\xE5\xA0\xB4\xE6\x89\x80.\n",
    "  dest_path   \xE5\x87\xBA\xE5\x8A\x9B\xE5\x85\x88.\n",
    "  /e          \xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92\xE6\x9C\xAA\xE5\x8A\xA0\xE5\xB7\xA5\xE3\x81"
    "\xAE\xE3\x81\xBE\xE3\x81\xBE\xE5\x88\x87\xE3\x82\x8A\xE5\x87\xBA\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99.\n",
    "  /d          \xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x82\x92wav\xE3\x81\xAB\xE5\xA4\x89\xE6\x8F\x9B\xE3"
    "\x81\x97\xE3\x81\xA6\xE5\x88\x87\xE3\x82\x8A\xE5\x87\xBA\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99.\n",
    "  /?          \xE3\x81\x93\xE3\x82\x8C\xE3\x82\x92\xE8\xA1\xA8\xE7\xA4\xBA.\n",
};
// clang-format on

// The status after the usage text is the byte count of its last line as stored.
constexpr int kUsageStatus = 26;

}  // namespace

int print_usage() {
  print("%s", kGrammarLine);
  const auto& lines = platform::locale_is_utf8() ? kLinesUtf8 : kLinesShiftJis;
  for (const char* line : lines) print_bytes(line, std::strlen(line));
  return kUsageStatus;
}

}  // namespace tavrik
