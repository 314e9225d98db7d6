#pragma once

namespace tavrik::platform {

// Standard input, output and error that the process was started without (closed)
// are opened on the null device, so that no file the run opens takes their place
// and gets the console's lines written into it.
void open_missing_standard_streams();

// True when standard output is a terminal, so that each print is shown at once.
bool stdout_is_terminal();

// True when the user's locale writes text in UTF-8, wherever standard output goes;
// the usage text is then given in UTF-8.
bool locale_is_utf8();

// Standard output takes bytes as they are (a WAV), with no line ends turned to CR LF
// on Windows; nothing to do elsewhere.
void binary_standard_output();

}  // namespace tavrik::platform
