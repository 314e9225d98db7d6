#pragma once

namespace tavrik::platform {

// True when standard output is a terminal, so that each print is shown at once.
bool stdout_is_terminal();

// True when the terminal shows UTF-8 text; the usage text is then converted for it.
bool terminal_shows_utf8();

}  // namespace tavrik::platform
