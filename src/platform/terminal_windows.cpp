#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include "platform/terminal.h"

namespace tavrik::platform {

bool stdout_is_terminal() { return _isatty(_fileno(stdout)) != 0; }

// The console shows the usage text's own code page; it is never converted.
bool locale_is_utf8() { return false; }

void binary_standard_output() { _setmode(_fileno(stdout), _O_BINARY); }

}  // namespace tavrik::platform
