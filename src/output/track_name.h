#pragma once

#include <string>
#include <string_view>

namespace tavrik {

// True when a track name, put behind the output folder, stays inside it: not empty,
// not beginning with a separator, no ".." folder, no drive or stream colon, and no
// control byte (below 0x20, or 0x7F).
// Names come from a disc image, which may be damaged or made to harm.
bool is_safe_track_name(std::string_view name);

// A track's name as the file system is to take it: path text made from the
// catalogue's bytes (converted from the ANSI code page on Windows), or the bytes as
// they are where the code page has no character for them, which no file may take.
struct OutputName {
  std::string text;
  bool convertible = true;
};
OutputName output_name(std::string_view stored);

}  // namespace tavrik
