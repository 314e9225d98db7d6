#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/terminal.h"

namespace tavrik::platform {

void open_missing_standard_streams() {
  for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, those below it being open.
    const int opened = open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != descriptor) {
      dup2(opened, descriptor);
      close(opened);
    }
  }
}

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

namespace {

bool names_utf8(const char* text) {
  return text != nullptr && (std::strstr(text, "UTF-8") != nullptr || std::strstr(text, "utf8") != nullptr ||
                             std::strstr(text, "UTF8") != nullptr || std::strstr(text, "utf-8") != nullptr);
}

}  // namespace

// The first of LC_ALL, LC_CTYPE and LANG that is set and not empty names the locale,
// as POSIX orders them. Its character set tells, from the installed locale where
// there is one, otherwise from the name itself; none set is the C locale.
bool locale_is_utf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    const std::string kept = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_CTYPE, value) != nullptr) {
      const bool utf8 = names_utf8(nl_langinfo(CODESET));
      std::setlocale(LC_CTYPE, kept.c_str());
      return utf8;
    }
    return names_utf8(value);
  }
  return false;
}

void binary_standard_output() {}

}  // namespace tavrik::platform
