#include "decoding/track_history.h"

#include <array>
#include <optional>
#include <vector>

#include "decoding/track_blocks.h"
#include "decoding/track_decode.h"
#include "stream/adpcm_arithmetic.h"
#include "stream/gate.h"

namespace tavrik {
namespace {

// A decoded pair's place in the run: its track, block and pair.
struct PairPlace {
  std::size_t track = 0;
  std::uint64_t block = 0;
  std::size_t pair = 0;
  auto operator<=>(const PairPlace&) const = default;
};

// A frame whose decoding depends on nothing before it.
bool starts_history(const std::uint8_t* frame) { return !is_skipped_frame(frame) && filter_row(filter_of(frame)) == 0; }

// Of each channel, the last decoded frame of the track that starts its history;
// and the gate as it stands before each block, so that decoding can start at any.
void last_starts(const DataFile& data, const Track& track, std::size_t index,
                 std::span<std::uint8_t, kStreamBlockSize> block, std::optional<PairPlace>& left,
                 std::optional<PairPlace>& right, std::vector<BlockGate>& gates) {
  TrackBlocks blocks(data, track);
  BlockGate gate;
  gates.clear();
  for (std::uint64_t b = 0; blocks.next(block); ++b) {
    gates.push_back(gate);
    const std::size_t count = pairs_to_decode(gate, block);
    for (std::size_t i = 0; i < count; ++i) {
      if (starts_history(frame_at(left_half(block), i))) left = PairPlace{index, b, i};
      if (starts_history(frame_at(right_half(block), i))) right = PairPlace{index, b, i};
    }
  }
}

// The track from block `first` on, as TrackBlocks reads the whole track from there.
Track from_block(const Track& track, std::uint64_t first) {
  Track rest = track;
  rest.data_offset = static_cast<std::uint32_t>(track.data_offset + first * kStreamBlockSize);
  rest.size = static_cast<std::uint32_t>(track.size - first * kStreamBlockSize);
  return rest;
}

}  // namespace

std::uint64_t decoded_pairs(const DataFile& data, const Track& track, std::span<std::uint8_t, kStreamBlockSize> block) {
  TrackBlocks blocks(data, track);
  BlockGate gate;
  std::uint64_t pairs = 0;
  while (blocks.next(block)) pairs += pairs_to_decode(gate, block);
  return pairs;
}

DecoderHistory history_before(const DataFile& data, std::span<const Track> tracks, const std::vector<bool>& skipped,
                              std::size_t index, std::span<std::uint8_t, kStreamBlockSize> block) {
  const auto decoded = [&](std::size_t k) { return skipped.empty() || !skipped[k]; };
  // Back from the track, to where each channel's history is known.
  std::optional<PairPlace> left;
  std::optional<PairPlace> right;
  std::vector<BlockGate> gates;  // of the track where the search ends
  for (std::size_t k = index; k > 0 && (!left || !right); --k) {
    if (!decoded(k - 1)) continue;
    std::optional<PairPlace> track_left;
    std::optional<PairPlace> track_right;
    last_starts(data, tracks[k - 1], k - 1, block, track_left, track_right, gates);
    if (!left) left = track_left;
    if (!right) right = track_right;
  }
  const bool known = left && right;
  const PairPlace from = known ? std::min(*left, *right) : PairPlace{};

  // Forward from there, as -d decodes: in its track from the block that holds it,
  // with the gate as it stood there; then every later track from its first block.
  DecoderHistory history;
  std::array<std::uint8_t, kPcmBytesPerPair> pcm;
  for (std::size_t k = from.track; k < index; ++k) {
    if (!decoded(k)) continue;
    const std::uint64_t first_block = known && k == from.track ? from.block : 0;
    TrackBlocks blocks(data, from_block(tracks[k], first_block));
    BlockGate gate = first_block > 0 ? gates[first_block] : BlockGate{};
    for (std::uint64_t b = first_block; blocks.next(block); ++b) {
      const std::size_t count = pairs_to_decode(gate, block);
      const std::size_t first = known && PairPlace{k, b, 0} < from ? from.pair : 0;
      for (std::size_t i = first; i < count; ++i) {
        decode_frame_pair(FrameView(frame_at(left_half(block), i), kAdpcmFrameSize),
                          FrameView(frame_at(right_half(block), i), kAdpcmFrameSize), pcm, history);
      }
    }
  }
  return history;
}

}  // namespace tavrik
