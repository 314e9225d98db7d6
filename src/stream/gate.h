#pragma once

#include <cstdint>

#include "stream/stream_layout.h"

namespace tavrik {

enum FrameVerdict : int { Continue = 0, Stop = -1 };

// Tells whether the block's content goes on at this frame index. Callers ask for
// indices 0, 1, 2, ... of a block in turn and stop at the first Stop; the track's
// trusted_until starts at 0 and is carried, never reset, from block to block.
FrameVerdict check_frame_pair(std::int32_t index, std::int32_t& trusted_until, HalfView left_half, HalfView right_half);

}  // namespace tavrik
