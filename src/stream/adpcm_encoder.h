#pragma once

#include <cstdint>
#include <span>

#include "stream/stream_layout.h"

namespace tavrik {

// One channel's encoder state: what the decoder's history for that channel will hold.
struct EncoderState {
  double last = 0.0;
  double prev = 0.0;
};

// Encodes 28 samples into one frame, choosing the filter (0 to 4) and shift (0 to 12)
// whose decoding, by the tool's own arithmetic, comes closest in squared error. The
// state moves on exactly as the decoder's history will. The frame's flag byte is 0
// and it is never the all-zero frame, which would end a block.
AdpcmFrame encode_frame(std::span<const std::int16_t, kSamplesPerFrame> samples, EncoderState& state);

// The same, but never the frame `avoid` (its flag byte aside): the best of the others,
// which may be one of equal error. A left and a right frame that are equal can read
// as a track's end.
AdpcmFrame encode_frame_unlike(std::span<const std::int16_t, kSamplesPerFrame> samples, EncoderState& state,
                               const AdpcmFrame& avoid);

// Encodes a frame with filter 0 only (no prediction), as a stream's first frame.
AdpcmFrame encode_frame_without_prediction(std::span<const std::int16_t, kSamplesPerFrame> samples,
                                           EncoderState& state);

}  // namespace tavrik
