#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "cli/console.h"
#include "platform/paths.h"
#include "stream/adpcm_decoder.h"
#include "stream/gate.h"
#include "stream/writers.h"

namespace tavrik {
namespace {

constexpr MessageStyle kStyle = MessageStyle::StartsLine;

// The buffer's nominal capacity, plus room for the one sample stored before a write:
// a write happens when a sample is about to be stored into a buffer holding more than
// the nominal capacity, so every write inside a track is kWavBufferSize bytes.
constexpr std::size_t kWavNominalCapacity = 1'048'576;
constexpr std::size_t kWavBufferSize = kWavNominalCapacity + 2;

constexpr std::size_t kWavHeaderSize = 44;
constexpr std::size_t kRiffSizeOffset = 4;
constexpr std::size_t kDataSizeOffset = 40;
constexpr std::size_t kPcmBytesPerPair = kStereoSamplesPerPair * 2;                 // 112
constexpr std::uint64_t kPcmBytesPerBlock = kFramesPerHalf * kPcmBytesPerPair;       // 1,433,600
constexpr std::uint64_t kLargestRiffSize = 0xFFFF'FFFF;

constexpr std::array<std::uint8_t, kWavHeaderSize> WavHeaderTemplate = {
    'R', 'I', 'F', 'F', 0, 0, 0, 0,                // RIFF chunk size, filled in
    'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
    16, 0, 0, 0,                                   // format chunk size
    1, 0,                                          // PCM
    2, 0,                                          // two channels
    0x44, 0xAC, 0, 0,                              // 44,100 sample frames a second
    0x10, 0xB1, 0x02, 0,                           // 176,400 bytes a second
    4, 0,                                          // bytes per sample frame
    16, 0,                                         // bits per sample
    'd', 'a', 't', 'a', 0, 0, 0, 0};               // data chunk size, filled in

void write_u32le(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
  at[2] = static_cast<std::uint8_t>(value >> 16);
  at[3] = static_cast<std::uint8_t>(value >> 24);
}

struct WavState {
  TrackOutput output;
  std::uint8_t* pending = nullptr;  // kWavBufferSize bytes
  std::size_t fill = 0;
};

bool write_pending(WavState& state) {
  if (!write_output(state.output, {state.pending, state.fill}, kStyle)) return false;
  print(".");
  state.fill = 0;
  return true;
}

// Stores a frame pair's 112 PCM bytes, writing the buffer out whenever a sample
// arrives while it is full.
bool store_pair(WavState& state, const std::array<std::int16_t, kStereoSamplesPerPair>& samples) {
  std::size_t next = 0;
  while (next < samples.size()) {
    if (state.fill == kWavBufferSize && !write_pending(state)) return false;
    const std::size_t room = (kWavBufferSize - state.fill) / 2;
    const std::size_t count = std::min(room, samples.size() - next);
    std::uint8_t* out = state.pending + state.fill;
    for (std::size_t k = 0; k < count; ++k) {
      const auto value = static_cast<std::uint16_t>(samples[next + k]);
      out[2 * k] = static_cast<std::uint8_t>(value);
      out[2 * k + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    state.fill += 2 * count;
    next += count;
  }
  return true;
}

// Decodes one block up to the gate's Stop or a left terminator frame.
bool decode_block(WavState& state, const std::uint8_t* block, std::int32_t& trusted_until) {
  const HalfView left(block, kChannelHalfSize);
  const HalfView right(block + kChannelHalfSize, kChannelHalfSize);
  std::array<std::int16_t, kStereoSamplesPerPair> stereo_scratch;
  for (std::int32_t index = 0; index < static_cast<std::int32_t>(kFramesPerHalf); ++index) {
    if (check_frame_pair(index, trusted_until, left, right) == Stop) break;
    const std::uint8_t* left_frame = frame_at(left, static_cast<std::size_t>(index));
    if (frames_equal(left_frame, TerminatorFrame)) break;
    // A frame that is not decoded leaves its channel's samples at zero.
    stereo_scratch.fill(0);
    decode_frame_pair(FrameView(left_frame, kAdpcmFrameSize),
                      FrameView(frame_at(right, static_cast<std::size_t>(index)), kAdpcmFrameSize), stereo_scratch);
    if (!store_pair(state, stereo_scratch)) return false;
  }
  return true;
}

// Puts the file's real sizes into the header and closes it.
bool fix_header_and_finish(TrackOutput& output) {
  std::FILE* file = output.file.get();
  const std::int64_t length = platform::tell_position(file);
  std::array<std::uint8_t, 4> riff_size;
  std::array<std::uint8_t, 4> data_size;
  write_u32le(riff_size.data(), static_cast<std::uint32_t>(length - 8));
  write_u32le(data_size.data(), static_cast<std::uint32_t>(length - static_cast<std::int64_t>(kWavHeaderSize)));
  const bool placed = length >= static_cast<std::int64_t>(kWavHeaderSize) &&
                      platform::seek_to(file, kRiffSizeOffset) && write_output(output, riff_size, kStyle) &&
                      platform::seek_to(file, kDataSizeOffset) && write_output(output, data_size, kStyle);
  if (!placed) {
    if (output.file) {
      abandon_output(output);
      report_error(kStyle, "can't write file.", output.path);
    }
    return false;
  }
  return finish_output(output, kStyle);
}

}  // namespace

std::string wav_output_path(const std::string& output_folder, const std::string& name) {
  const std::string name_part = name.substr(platform::folder_part_length(name));
  std::string path = output_folder + name_part;
  const std::size_t dot = name_part.rfind('.');
  if (dot != std::string::npos) path.resize(output_folder.size() + dot);
  return path + ".wav";
}

TrackOutcome decode_to_wav(DataFile& data, std::uint32_t size, const std::string& output_folder,
                           const std::string& name) {
  const std::string path = wav_output_path(output_folder, name);
  const std::uint32_t block_count = static_cast<std::uint32_t>(size / kStreamBlockSize);

  // The header's 32-bit sizes cannot describe a longer file: refuse before creating it.
  const std::uint64_t longest_file = kWavHeaderSize + block_count * kPcmBytesPerBlock;
  if (longest_file - 8 > kLargestRiffSize) {
    report_error(kStyle, "file too large.", path);
    return TrackOutcome::Failed;
  }

  // The buffers come first, so that a failure leaves no file whose header lies.
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[kStreamBlockSize]());
  std::unique_ptr<std::uint8_t[]> pending(new (std::nothrow) std::uint8_t[kWavBufferSize]());
  if (!block || !pending) {
    print("\nerror : can't allocate memory. (%d bytes)", static_cast<int>(kWavNominalCapacity));
    return TrackOutcome::Failed;
  }

  WavState state;
  state.pending = pending.get();
  if (!create_output(state.output, path, kStyle)) return TrackOutcome::Failed;

  // The sizes expected for the whole track, corrected at the end to what was written.
  const std::uint32_t expected_data = static_cast<std::uint32_t>(56u * (size / 16u));
  std::array<std::uint8_t, kWavHeaderSize> header = WavHeaderTemplate;
  write_u32le(header.data() + kRiffSizeOffset, expected_data + 36u);
  write_u32le(header.data() + kDataSizeOffset, expected_data);
  if (!write_output(state.output, header, kStyle)) return TrackOutcome::Failed;

  // Only whole blocks are decoded, and all of them lie inside the track: any short
  // read there is an error, and the block is used only up to what was read.
  bool read_failed = false;
  std::int32_t trusted_until = 0;
  for (std::uint32_t b = 0; b < block_count && !read_failed; ++b) {
    const std::size_t left_got = read_zero_filled(data.stream, {block.get(), kChannelHalfSize});
    const std::size_t right_got = read_zero_filled(data.stream, {block.get() + kChannelHalfSize, kChannelHalfSize});
    read_failed = left_got < kChannelHalfSize || right_got < kChannelHalfSize;
    if (!decode_block(state, block.get(), trusted_until)) return TrackOutcome::Failed;
  }
  if (state.fill > 0 && !write_pending(state)) return TrackOutcome::Failed;
  if (!fix_header_and_finish(state.output)) return TrackOutcome::Failed;
  if (read_failed) {
    report_error(kStyle, "can't read file.", data.path);
    return TrackOutcome::Failed;
  }
  return TrackOutcome::Written;
}

}  // namespace tavrik
