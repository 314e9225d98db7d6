#include "sample/sample_game.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include "catalogue/catalogue.h"
#include "stream/adpcm_decoder.h"
#include "stream/adpcm_encoder.h"
#include "util/little_endian.h"

namespace tavrik::sample {
namespace {

constexpr std::size_t kCatalogueFileSize = 0x180000;
constexpr std::size_t kNamesOffset = 0x171C40;
// The words the tool does not read hold what a real table might.
constexpr std::uint32_t kUnreadWord12 = 0x00000100;
constexpr std::uint32_t kUnreadWord20 = 0x0000AC44;
// The archive's tail after a track whose size is not a whole number of blocks.
constexpr std::size_t kOddTailBytes = 2'048;

// A frame that pads a block's end in equal pairs: no pattern, so the gate trims it.
constexpr AdpcmFrame kPaddingFrame = {0x0C, 0x00, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                      0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};

struct TrackPlan {
  const char* name;
  PieceStyle style;
  Padding padding;
  bool odd_size;       // size not a multiple of a block, followed by more data
  bool under_a_block;  // the right half ends the track, inside its only block
};

// Each channel's frames, the first one a frame of filter 0 over 28 zero samples.
std::vector<AdpcmFrame> encode_channel(const std::vector<std::int16_t>& pcm) {
  std::vector<AdpcmFrame> frames;
  EncoderState state;
  for (std::size_t at = 0; at < pcm.size(); at += kSamplesPerFrame) {
    std::array<std::int16_t, kSamplesPerFrame> samples{};
    for (std::size_t k = 0; k < kSamplesPerFrame && at + k < pcm.size(); ++k) samples[k] = pcm[at + k];
    frames.push_back(at == 0 ? encode_frame_without_prediction(samples, state) : encode_frame(samples, state));
  }
  return frames;
}

void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  write_u32le(bytes.data() + at, value);
}

void put_frame(std::vector<std::uint8_t>& bytes, std::size_t at, const AdpcmFrame& frame) {
  std::copy(frame.begin(), frame.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// Lays out the track's frames block by block (left half, then right) and pads the
// last block after the music.
std::vector<std::uint8_t> lay_out(const SampleTrack& track) {
  const std::size_t frames = track.left.size();
  const std::size_t blocks = (frames + 1 + kFramesPerHalf - 1) / kFramesPerHalf;
  std::vector<std::uint8_t> bytes(blocks * kStreamBlockSize, 0);
  for (std::size_t i = 0; i < blocks * kFramesPerHalf; ++i) {
    const std::size_t block = i / kFramesPerHalf;
    const std::size_t left_at = block * kStreamBlockSize + (i % kFramesPerHalf) * kAdpcmFrameSize;
    const std::size_t right_at = left_at + kChannelHalfSize;
    if (i < frames) {
      put_frame(bytes, left_at, track.left[i]);
      put_frame(bytes, right_at, track.right[i]);
    } else if (track.padding == Padding::EqualFrames) {
      put_frame(bytes, left_at, kPaddingFrame);
      put_frame(bytes, right_at, kPaddingFrame);
    } else if (track.padding == Padding::Terminator && i == frames) {
      put_frame(bytes, left_at, kTerminatorFrame);
      put_frame(bytes, right_at, kTerminatorFrame);
    }
  }
  return bytes;
}

std::vector<TrackPlan> small_game_plans() {
  return {
      {"bgm\\title.bin", {60, 96, 20.0, 1, false}, Padding::EqualFrames, false, false},
      {"stage1.bgm.bin", {57, 132, 50.0, 2, true}, Padding::Terminator, true, false},
      {"bgm\\boss.theme.bin", {52, 150, 60.0, 3, true}, Padding::ZeroFrames, false, false},
      {"town.bin", {65, 84, 40.0, 4, false}, Padding::EqualFrames, false, false},
      {"ending.credits.bin", {55, 72, 50.0, 5, false}, Padding::Terminator, false, false},
      {"jingle.bin", {67, 120, 3.0, 6, false}, Padding::ZeroFrames, false, true},
  };
}

std::vector<std::uint8_t> build_catalogue(const std::vector<SampleTrack>& tracks) {
  std::vector<std::uint8_t> bytes(kCatalogueFileSize);
  // Filler that looks like code rather than empty space.
  std::uint32_t state = 0x2545F491u;
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<std::uint8_t>(state);
  }
  std::size_t name_at = kNamesOffset;
  for (std::size_t i = 0; i <= tracks.size() && i < kCatalogueCapacity; ++i) {
    const std::size_t entry = kCatalogueOffset + i * kCatalogueEntrySize;
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(entry), kCatalogueEntrySize, 0);
    if (i == tracks.size()) break;  // the zero size ends the table
    put_u32(bytes, entry + kEntryIdOffset, kCatalogueId + static_cast<std::uint32_t>(i));
    put_u32(bytes, entry + kEntryDataOffsetOffset, tracks[i].data_offset);
    put_u32(bytes, entry + kEntrySizeOffset, tracks[i].size);
    put_u32(bytes, entry + 12, kUnreadWord12);
    put_u32(bytes, entry + kEntryNameAddressOffset, static_cast<std::uint32_t>(name_at) + kNameAddressBias);
    put_u32(bytes, entry + 20, kUnreadWord20);
    const std::string& name = tracks[i].name;
    std::copy(name.begin(), name.end(), bytes.begin() + static_cast<std::ptrdiff_t>(name_at));
    bytes[name_at + name.size()] = 0;
    name_at += (name.size() + 1 + 7) / 8 * 8;
  }
  return bytes;
}

// Frames of any header and flag byte, random data, and a few block layouts the
// gate must handle: an equal tail, a terminator pair, zero frames, silent runs.
SampleGame build_stress_game() {
  SampleGame game;
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1'664'525u + 1'013'904'223u;
    return static_cast<std::uint8_t>(state >> 24);
  };
  auto random_frame = [&](bool loud) {
    AdpcmFrame frame{};
    for (auto& byte : frame) byte = next();
    if (loud) frame[0] = static_cast<std::uint8_t>(0x40 | (frame[0] & 0x01));  // filter 4, shift 0 or 1
    if (frame[1] == 7 && (frame[0] & 1)) frame[1] = 0;                         // some skipped frames, not too many
    return frame;
  };
  const struct {
    const char* name;
    std::size_t blocks;
    std::uint32_t size_cut;  // bytes taken off the last block's size
    bool loud;
  } tracks[] = {{"stress\\random.bin", 4, 0, false}, {"loud.bin", 2, 100'000, true}, {"short.bin", 1, 150'000, false}};
  for (const auto& plan : tracks) {
    std::vector<std::uint8_t> bytes(plan.blocks * kStreamBlockSize);
    for (std::size_t b = 0; b < plan.blocks; ++b) {
      for (std::size_t i = 0; i < kFramesPerHalf; ++i) {
        AdpcmFrame left = random_frame(plan.loud);
        AdpcmFrame right = random_frame(plan.loud);
        if (b == 1 && i >= 9'000) right = left;                              // an equal tail
        if (b == 2 && i == 4'000) left = right = kTerminatorFrame;           // a terminator pair
        if (b == 2 && i > 4'000 && i < 6'000) left = right = kSilentFrameB;  // a silent run
        if (b == 3 && i >= 11'000) left = kZeroFrame;                        // zero frames
        const std::size_t at = b * kStreamBlockSize + i * kAdpcmFrameSize;
        put_frame(bytes, at, left);
        put_frame(bytes, at + kChannelHalfSize, right);
      }
    }
    SampleTrack track;
    track.name = plan.name;
    track.data_offset = static_cast<std::uint32_t>(game.data.size());
    track.size = static_cast<std::uint32_t>(bytes.size() - plan.size_cut);
    game.data.insert(game.data.end(), bytes.begin(), bytes.end());
    game.tracks.push_back(std::move(track));
  }
  game.catalogue = build_catalogue(game.tracks);
  return game;
}

// Filter-4 frames of zero nibbles fade by about 3 % a sample, and a guess fades
// with the truth, never closer in proportion, until both run out of exponent: about
// 850 frames after a loud frame (shift 13, which wraps to -2^31). A loud frame
// comes every 850 frames, so a stretch cut anywhere meets the truth only at the
// next one, or never.
SampleGame build_never_meet_game() {
  constexpr std::size_t kBlocks = 100;
  constexpr std::size_t kFadeFrames = 850;
  SampleGame game;
  std::vector<std::uint8_t> bytes(kBlocks * kStreamBlockSize);
  AdpcmFrame fading{};
  fading[0] = 0x40;
  AdpcmFrame loud = fading;
  loud[0] = 0x4D;
  loud[kFirstNibbleByte] = 0x07;
  for (std::size_t b = 0; b < kBlocks; ++b) {
    for (std::size_t i = 0; i < kFramesPerHalf; ++i) {
      const bool kick = (b * kFramesPerHalf + i) % kFadeFrames == 0;
      AdpcmFrame left = kick ? loud : fading;
      AdpcmFrame right = left;
      right[kFlagsByte] = 2;  // never an equal pair, which the gate would take for an end
      const std::size_t at = b * kStreamBlockSize + i * kAdpcmFrameSize;
      put_frame(bytes, at, left);
      put_frame(bytes, at + kChannelHalfSize, right);
    }
  }
  SampleTrack track;
  track.name = "fading.bin";
  track.size = static_cast<std::uint32_t>(bytes.size());
  game.data = std::move(bytes);
  game.tracks.push_back(std::move(track));
  game.catalogue = build_catalogue(game.tracks);
  return game;
}

}  // namespace

SampleGame build_sample_game(GameSize size) {
  if (size == GameSize::NeverMeet) return build_never_meet_game();
  if (size == GameSize::Stress) return build_stress_game();
  SampleGame game;
  std::vector<std::uint8_t> block_pool;  // whole blocks of music, for the large game
  const std::vector<TrackPlan> all = small_game_plans();
  for (const TrackPlan& plan : all) {
    SampleTrack track;
    track.name = plan.name;
    track.padding = plan.padding;
    StereoPcm music = synthesise_piece(plan.style);
    // A moment of silence first: the frame that starts every stream.
    track.pcm.left.assign(kSamplesPerFrame, 0);
    track.pcm.right.assign(kSamplesPerFrame, 0);
    track.pcm.left.insert(track.pcm.left.end(), music.left.begin(), music.left.end());
    track.pcm.right.insert(track.pcm.right.end(), music.right.begin(), music.right.end());
    // The channels are independent: the right one is encoded beside the left.
    std::thread right_encoder([&track] { track.right = encode_channel(track.pcm.right); });
    track.left = encode_channel(track.pcm.left);
    right_encoder.join();

    std::vector<std::uint8_t> bytes = lay_out(track);
    if (!plan.under_a_block) block_pool.insert(block_pool.end(), bytes.begin(), bytes.end());
    track.data_offset = static_cast<std::uint32_t>(game.data.size());
    track.size = static_cast<std::uint32_t>(bytes.size());
    if (plan.odd_size) {
      bytes.resize(bytes.size() + kOddTailBytes, 0);
      track.size = static_cast<std::uint32_t>(bytes.size());
    }
    if (plan.under_a_block) {
      // Only the right half's music belongs to the track; the archive ends there.
      track.size = static_cast<std::uint32_t>(kChannelHalfSize + track.right.size() * kAdpcmFrameSize);
      bytes.resize(track.size);
    }
    game.data.insert(game.data.end(), bytes.begin(), bytes.end());
    game.tracks.push_back(std::move(track));
  }
  if (size == GameSize::Large) {
    // Many long tracks made of the small game's blocks, for measuring speed.
    const std::vector<std::uint8_t>& small_blocks = block_pool;
    std::vector<SampleTrack> large;
    std::vector<std::uint8_t> data;
    constexpr int kLargeTracks = 8;
    constexpr std::size_t kBlocksPerLargeTrack = 120;
    for (int t = 0; t < kLargeTracks; ++t) {
      SampleTrack track;
      track.name = "bgm\\long" + std::to_string(t) + ".bin";
      track.data_offset = static_cast<std::uint32_t>(data.size());
      track.size = static_cast<std::uint32_t>(kBlocksPerLargeTrack * kStreamBlockSize);
      for (std::size_t b = 0; b < kBlocksPerLargeTrack; ++b) {
        const std::size_t from = ((b + static_cast<std::size_t>(t)) * kStreamBlockSize) % small_blocks.size();
        data.insert(data.end(), small_blocks.begin() + static_cast<std::ptrdiff_t>(from),
                    small_blocks.begin() + static_cast<std::ptrdiff_t>(from + kStreamBlockSize));
      }
      large.push_back(std::move(track));
    }
    game.tracks = std::move(large);
    game.data = std::move(data);
  }
  game.catalogue = build_catalogue(game.tracks);
  return game;
}

double decoded_snr_db(const SampleTrack& track) {
  double signal = 0.0;
  double noise = 0.0;
  DecoderHistory history;
  std::array<std::int16_t, kStereoSamplesPerPair> decoded{};
  for (std::size_t i = 0; i < track.left.size(); ++i) {
    decode_frame(track.left[i], decoded, kStereoStride, history.left);
    decode_frame(track.right[i], std::span<std::int16_t>(decoded).subspan(1), kStereoStride, history.right);
    for (std::size_t k = 0; k < kSamplesPerFrame; ++k) {
      const std::size_t at = i * kSamplesPerFrame + k;
      if (at >= track.pcm.left.size()) break;
      for (const auto& [original, got] :
           {std::pair{track.pcm.left[at], decoded[2 * k]}, std::pair{track.pcm.right[at], decoded[2 * k + 1]}}) {
        signal += static_cast<double>(original) * original;
        noise += (static_cast<double>(original) - got) * (static_cast<double>(original) - got);
      }
    }
  }
  return noise == 0.0 ? 999.0 : 10.0 * std::log10(signal / noise);
}

bool write_sample_game(const SampleGame& game, const std::string& folder) {
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (const auto& [name, bytes] : {std::pair{"KOVA_318.42", &game.catalogue}, std::pair{"TUNE_BK.DS", &game.data}}) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen((prefix + name).c_str(), "wb"), &std::fclose);
    if (!file) return false;
    if (std::fwrite(bytes->data(), 1, bytes->size(), file.get()) != bytes->size()) return false;
    if (std::fclose(file.release()) != 0) return false;
  }
  return true;
}

}  // namespace tavrik::sample
