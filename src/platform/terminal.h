#pragma once

namespace tavrik::platform {

// True when standard output is a terminal, so that each print is shown at once.
bool stdout_is_terminal();

// True when the user's locale writes text in UTF-8, wherever standard output goes;
// the usage text is then given in UTF-8.
bool locale_is_utf8();

}  // namespace tavrik::platform
