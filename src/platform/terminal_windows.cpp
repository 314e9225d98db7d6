#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <cstdio>

#include "platform/terminal.h"

namespace tavrik::platform {

namespace {

bool has_handle(std::FILE* stream) {
  const int descriptor = _fileno(stream);
  return descriptor >= 0 && _get_osfhandle(descriptor) != -1;
}

}  // namespace

// A process started without a console or handles has streams with no file behind
// them; the null device takes their place, as a POSIX system's closed ones.
void open_missing_standard_streams() {
  if (!has_handle(stdin)) std::freopen("NUL", "rb", stdin);
  if (!has_handle(stdout)) std::freopen("NUL", "wb", stdout);
  if (!has_handle(stderr)) std::freopen("NUL", "wb", stderr);
}

bool stdout_is_terminal() { return _isatty(_fileno(stdout)) != 0; }

// The console shows the usage text's own code page; it is never converted.
bool locale_is_utf8() { return false; }

void binary_standard_output() { _setmode(_fileno(stdout), _O_BINARY); }

}  // namespace tavrik::platform
