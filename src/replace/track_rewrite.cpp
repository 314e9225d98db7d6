#include "replace/track_rewrite.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "decoding/track_decode.h"
#include "stream/adpcm_encoder.h"
#include "stream/gate.h"
#include "writers/writers.h"

namespace tavrik {
namespace {

constexpr std::size_t kSamplesPerPair = kStereoSamplesPerPair;  // 56, left and right alternating

// Where pair `index` of a track has its left and its right frame.
std::uint64_t left_place(std::uint64_t index) {
  return index / kFramesPerHalf * kStreamBlockSize + index % kFramesPerHalf * kAdpcmFrameSize;
}
std::uint64_t right_place(std::uint64_t index) { return left_place(index) + kChannelHalfSize; }

// Block `index` of the track's bytes as -d reads it: whole, the bytes after the
// track's end taken from `after`, zero past that.
void block_of(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> after, std::uint64_t index,
              std::span<std::uint8_t, kStreamBlockSize> block) {
  const std::uint64_t from = index * kStreamBlockSize;
  const std::size_t inside = static_cast<std::size_t>(std::min<std::uint64_t>(kStreamBlockSize, bytes.size() - from));
  std::memcpy(block.data(), bytes.data() + from, inside);
  const std::size_t rest = std::min(kStreamBlockSize - inside, after.size());
  if (rest > 0) std::memcpy(block.data() + inside, after.data(), rest);
  std::memset(block.data() + inside + rest, 0, kStreamBlockSize - inside - rest);
}

using Block = std::unique_ptr<std::uint8_t[]>;
Block new_block() { return Block(new (std::nothrow) std::uint8_t[kStreamBlockSize]); }
std::span<std::uint8_t, kStreamBlockSize> whole(const Block& block) {
  return std::span<std::uint8_t, kStreamBlockSize>(block.get(), kStreamBlockSize);
}

// The pairs -d decodes of each block of these bytes (a track of `size` bytes
// followed by `after`), as many as they have blocks.
std::vector<std::size_t> pairs_per_block(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> after,
                                         std::uint32_t size, std::span<std::uint8_t, kStreamBlockSize> block) {
  std::vector<std::size_t> counts;
  BlockGate gate;
  for (std::uint64_t b = 0; b < blocks_of(size); ++b) {
    block_of(bytes.first(size), after, b, block);
    counts.push_back(pairs_to_decode(gate, block));
  }
  return counts;
}

// The flag byte of the old frame at a place, but never 7: -d would skip the frame.
std::uint8_t flags_at(std::span<const std::uint8_t> old_bytes, std::uint64_t place) {
  const std::uint64_t at = place + kFlagsByte;
  const std::uint8_t flags = at < old_bytes.size() ? old_bytes[at] : 0;
  return flags == kSkippedFrameFlags ? 0 : flags;
}

void put_frame(std::span<std::uint8_t> bytes, std::uint64_t place, const AdpcmFrame& frame) {
  if (place + kAdpcmFrameSize <= bytes.size()) std::memcpy(bytes.data() + place, frame.data(), frame.size());
}

AdpcmFrame frame_from(std::span<const std::uint8_t> bytes, std::uint64_t place) {
  AdpcmFrame frame{};
  if (place + kAdpcmFrameSize <= bytes.size()) std::memcpy(frame.data(), bytes.data() + place, frame.size());
  return frame;
}

// After the music's last pair, the rest of its block: the old track's end frames
// from where its content ended, the last of them again where they run out; zero
// frames when asked, or when the old track has none inside its bytes.
void put_end(std::span<std::uint8_t> bytes, std::span<const std::uint8_t> old_bytes, const TrackEnd& old_end,
             std::uint64_t pairs, bool zero) {
  const std::uint64_t first = pairs % kFramesPerHalf;
  if (first == 0) return;
  const std::uint64_t base = pairs - first;
  const std::uint64_t old_base = (blocks_of(old_bytes.size()) - 1) * kFramesPerHalf;
  // The old end frames whose right frame lies inside the old bytes.
  std::uint64_t old_last = old_base + old_end.block_content;
  while (old_last < old_base + kFramesPerHalf && right_place(old_last) + kAdpcmFrameSize <= old_bytes.size()) {
    ++old_last;
  }
  const bool have_old = !zero && old_last > old_base + old_end.block_content;
  for (std::uint64_t j = first; j < kFramesPerHalf; ++j) {
    AdpcmFrame left = kZeroFrame;
    AdpcmFrame right = kZeroFrame;
    if (have_old) {
      const std::uint64_t from = std::min(old_base + old_end.block_content + (j - first), old_last - 1);
      left = frame_from(old_bytes, left_place(from));
      right = frame_from(old_bytes, right_place(from));
    }
    put_frame(bytes, left_place(base + j), left);
    put_frame(bytes, right_place(base + j), right);
  }
}

Rewrite failed(const char* problem) {
  Rewrite rewrite;
  rewrite.problem = problem;
  return rewrite;
}

}  // namespace

std::uint64_t pairs_that_fit(std::uint32_t size) {
  const std::uint64_t tail = size % kStreamBlockSize;
  const std::uint64_t tail_pairs = tail > kChannelHalfSize ? (tail - kChannelHalfSize) / kAdpcmFrameSize : 0;
  return std::uint64_t{size} / kStreamBlockSize * kFramesPerHalf + tail_pairs;
}

std::uint32_t rewritten_size(std::uint32_t room, std::uint64_t pairs) {
  const std::uint64_t whole_blocks = room / kStreamBlockSize;
  if (pairs > whole_blocks * kFramesPerHalf) return room;
  return static_cast<std::uint32_t>(blocks_of(pairs * kAdpcmFrameSize * 2) * kStreamBlockSize);
}

bool is_silent(const DecoderHistory& history) { return history == DecoderHistory{}; }

TrackEnd track_end_of(const TrackSpace& space) {
  TrackEnd end;
  const Block block = new_block();
  if (!block || space.size == 0) return end;
  // -d reads the track's last block on into its room and what follows.
  std::vector<std::uint8_t> after(space.bytes.begin() + static_cast<std::ptrdiff_t>(space.size), space.bytes.end());
  after.insert(after.end(), space.after.begin(), space.after.end());
  const std::vector<std::size_t> counts =
      pairs_per_block(space.bytes.first(space.size), after, static_cast<std::uint32_t>(space.size), whole(block));
  end.block_content = counts.back();
  return end;
}

Rewrite rewrite_track(const TrackSpace& space, const TrackEnd& old_end, const DecoderHistory& start,
                      const MusicShape& music, const ReadSamples& read, const std::function<void()>& progress) {
  Rewrite rewrite;
  const std::uint64_t pairs = music.pairs();
  const Block block = new_block();
  const std::unique_ptr<std::int16_t[]> sample_buffer(new (std::nothrow)
                                                          std::int16_t[kFramesPerHalf * kSamplesPerPair]);
  rewrite.bytes.reset(new (std::nothrow) std::uint8_t[space.bytes.size()]());
  if (!block || !sample_buffer || !rewrite.bytes) return failed("can't allocate memory.");
  const std::span<std::int16_t> samples(sample_buffer.get(), kFramesPerHalf * kSamplesPerPair);
  const std::span<std::uint8_t> bytes(rewrite.bytes.get(), space.bytes.size());
  rewrite.size = rewritten_size(static_cast<std::uint32_t>(space.bytes.size()), pairs);

  EncoderState left_state{start.left.last, start.left.prev};
  EncoderState right_state{start.right.last, start.right.prev};
  DecoderHistory decoded = start;
  std::uint64_t samples_left = music.samples;
  for (std::uint64_t base = 0; base < pairs; base += kFramesPerHalf) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kFramesPerHalf, pairs - base));
    // The block's samples: the music, then zeros to the end of its last frame and
    // for a silent pair.
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(samples_left, count * kSamplesPerFrame));
    if (!read(samples.first(wanted * 2))) return failed("can't read file.");
    std::fill(samples.begin() + static_cast<std::ptrdiff_t>(wanted * 2), samples.end(), 0);
    const DecoderHistory block_start = decoded;
    for (std::size_t j = 0; j < count; ++j) {
      std::array<std::int16_t, kSamplesPerFrame> left_samples;
      std::array<std::int16_t, kSamplesPerFrame> right_samples;
      for (std::size_t k = 0; k < kSamplesPerFrame; ++k) {
        left_samples[k] = samples[(j * kSamplesPerFrame + k) * 2];
        right_samples[k] = samples[(j * kSamplesPerFrame + k) * 2 + 1];
      }
      const std::uint64_t index = base + j;
      const EncoderState right_before = right_state;
      AdpcmFrame left = encode_frame(left_samples, left_state);
      AdpcmFrame right = encode_frame(right_samples, right_state);
      left[kFlagsByte] = flags_at(space.bytes, left_place(index));
      right[kFlagsByte] = flags_at(space.bytes, right_place(index));
      // An equal pair is content only where a later pair of its block is not equal.
      if (j + 1 == count && left == right) {
        right_state = right_before;
        right = encode_frame_unlike(right_samples, right_state, left);
        right[kFlagsByte] = flags_at(space.bytes, right_place(index));
      }
      put_frame(bytes, left_place(index), left);
      put_frame(bytes, right_place(index), right);
    }
    // What -d will make of the block's pairs, against the music.
    DecoderHistory history = block_start;
    std::array<std::uint8_t, kPcmBytesPerPair> pcm;
    for (std::size_t j = 0; j < count; ++j) {
      const std::uint64_t index = base + j;
      decode_frame_pair(FrameView(bytes.data() + left_place(index), kAdpcmFrameSize),
                        FrameView(bytes.data() + right_place(index), kAdpcmFrameSize), pcm, history);
      for (std::size_t k = 0; k < kSamplesPerPair && j * kSamplesPerPair + k < wanted * 2; ++k) {
        const double given = samples[j * kSamplesPerPair + k];
        const double got = static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[2 * k] | pcm[2 * k + 1] << 8));
        rewrite.signal += given * given;
        rewrite.noise += (given - got) * (given - got);
      }
    }
    decoded = history;
    if (decoded.left.last != left_state.last || decoded.left.prev != left_state.prev ||
        decoded.right.last != right_state.last || decoded.right.prev != right_state.prev) {
      return failed("the encoder lost track of the decoder.");
    }
    samples_left -= wanted;
    if (progress) progress();
  }
  rewrite.end = decoded;

  // The end that -d must find exactly after the music: the old end frames, else zero frames.
  for (const bool zero : {false, true}) {
    put_end(bytes, space.bytes.first(space.size), old_end, pairs, zero);
    const std::vector<std::size_t> counts = pairs_per_block(bytes, space.after, rewrite.size, whole(block));
    std::uint64_t total = 0;
    for (const std::size_t count : counts) total += count;
    bool exact = total == pairs;
    for (std::size_t b = 0; exact && b < counts.size(); ++b) {
      exact = counts[b] == std::min<std::uint64_t>(kFramesPerHalf, pairs - b * kFramesPerHalf);
    }
    if (exact) return rewrite;
  }
  return failed("can't end the music where it ends.");
}

}  // namespace tavrik
