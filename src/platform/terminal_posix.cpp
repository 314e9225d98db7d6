#include "platform/terminal.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

namespace tavrik::platform {

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

bool terminal_shows_utf8() {
  if (!stdout_is_terminal()) return false;
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}

}  // namespace tavrik::platform
