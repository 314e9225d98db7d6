#pragma once

#include <string_view>

namespace tavrik {

// True when a track name, put behind the output folder, stays inside it: not empty,
// not beginning with a separator, no ".." folder, no drive or stream colon, and no
// control byte (below 0x20, or 0x7F).
// Names come from a disc image, which may be damaged or made to harm.
bool is_safe_track_name(std::string_view name);

}  // namespace tavrik
