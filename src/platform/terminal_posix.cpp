#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/terminal.h"

namespace tavrik::platform {

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

namespace {

bool names_utf8(const char* text) {
  return text != nullptr && (std::strstr(text, "UTF-8") != nullptr || std::strstr(text, "utf8") != nullptr ||
                             std::strstr(text, "UTF8") != nullptr || std::strstr(text, "utf-8") != nullptr);
}

}  // namespace

bool terminal_shows_utf8() {
  if (!stdout_is_terminal()) return false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const bool utf8 = names_utf8(nl_langinfo(CODESET));
    std::setlocale(LC_CTYPE, "C");
    return utf8;
  }
  // The locale is not installed: the variable that would choose it still tells.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return names_utf8(value);
  }
  return false;
}

}  // namespace tavrik::platform
