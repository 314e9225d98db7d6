#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "cli/console.h"
#include "platform/paths.h"
#include "stream/adpcm_decoder.h"
#include "stream/background_writer.h"
#include "stream/gate.h"
#include "stream/wav_buffer.h"
#include "stream/writers.h"

namespace tavrik {
namespace {

constexpr MessageStyle kStyle = MessageStyle::StartsLine;

constexpr std::size_t kWavHeaderSize = 44;
constexpr std::size_t kRiffSizeOffset = 4;
constexpr std::size_t kDataSizeOffset = 40;
constexpr std::uint64_t kPcmBytesPerBlock = kFramesPerHalf * kPcmBytesPerPair;       // 1,433,600
constexpr std::uint64_t kLargestRiffSize = 0xFFFF'FFFF;
constexpr std::uint64_t kPcmBytesPerFrame = 2 * kSamplesPerFrame;  // 28 samples of 2 bytes from each frame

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

// Two buffers: one is filled while the other is being written.
struct WavState {
  TrackOutput output;
  BackgroundWriter* writer = nullptr;
  std::array<std::uint8_t*, 2> buffers{};  // kWavBufferSize bytes each
  std::size_t current = 0;
  std::uint8_t* pending = nullptr;  // the buffer being filled
  std::size_t fill = 0;
};

// Hands the filled buffer to the writer and goes on with the other one; false once
// a write has failed.
bool write_pending(WavState& state) {
  if (!state.writer->submit({state.pending, state.fill})) return false;
  state.current ^= 1;
  state.pending = state.buffers[state.current];
  state.fill = 0;
  return true;
}

// Decodes a frame pair into the buffer. A pair that does not fit whole goes through
// a scratch, so that the buffer is written out exactly when a sample arrives while it
// is full, which may be in the middle of a pair.
bool decode_pair(WavState& state, FrameView left, FrameView right) {
  if (state.fill + kPcmBytesPerPair <= kWavBufferSize) {
    decode_frame_pair(left, right, std::span<std::uint8_t, kPcmBytesPerPair>(state.pending + state.fill, kPcmBytesPerPair));
    state.fill += kPcmBytesPerPair;
    return true;
  }
  std::array<std::uint8_t, kPcmBytesPerPair> pcm;
  decode_frame_pair(left, right, pcm);
  std::size_t stored = 0;
  while (stored < pcm.size()) {
    if (state.fill == kWavBufferSize && !write_pending(state)) return false;
    stored += store_pcm(std::span<const std::uint8_t>(pcm).subspan(stored), state.pending, state.fill);
  }
  return true;
}

// Decodes one block up to the gate's Stop or a left terminator frame.
bool decode_block(WavState& state, const std::uint8_t* block, std::int32_t& trusted_until) {
  const HalfView left(block, kChannelHalfSize);
  const HalfView right(block + kChannelHalfSize, kChannelHalfSize);
  for (std::int32_t index = 0; index < static_cast<std::int32_t>(kFramesPerHalf); ++index) {
    if (check_frame_pair(index, trusted_until, left, right) == Stop) break;
    const std::uint8_t* left_frame = frame_at(left, static_cast<std::size_t>(index));
    if (frames_equal(left_frame, TerminatorFrame)) break;
    if (!decode_pair(state, FrameView(left_frame, kAdpcmFrameSize),
                     FrameView(frame_at(right, static_cast<std::size_t>(index)), kAdpcmFrameSize))) {
      return false;
    }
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

std::uint64_t expected_wav_size(std::uint32_t size) {
  return kPcmBytesPerFrame * (size / kAdpcmFrameSize) + kWavHeaderSize;
}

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
  // Only the name part is used, but on Windows it may still hold a '/' or a colon.
  if (!usable_track_name(std::string_view(name).substr(platform::folder_part_length(name)), path, kStyle)) {
    return TrackOutcome::Failed;
  }
  const std::uint32_t block_count = static_cast<std::uint32_t>(size / kStreamBlockSize);

  // The header's 32-bit sizes cannot describe a longer file: refuse before creating it.
  const std::uint64_t longest_file = kWavHeaderSize + block_count * kPcmBytesPerBlock;
  if (longest_file - 8 > kLargestRiffSize) {
    report_error(kStyle, "file too large.", path);
    return TrackOutcome::Failed;
  }

  // The buffers come first, so that a failure leaves no file whose header lies.
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[kStreamBlockSize]());
  std::unique_ptr<std::uint8_t[]> buffers(new (std::nothrow) std::uint8_t[2 * kWavBufferSize]());
  if (!block || !buffers) {
    print("\nerror : can't allocate memory. (%d bytes)", static_cast<int>(kWavNominalCapacity));
    return TrackOutcome::Failed;
  }

  WavState state;
  state.buffers = {buffers.get(), buffers.get() + kWavBufferSize};
  state.pending = state.buffers[0];
  if (!create_output(state.output, path, kStyle)) return TrackOutcome::Failed;

  // The sizes expected for the whole track (modulo 2^32), corrected at the end to
  // what was written.
  const auto expected_data = static_cast<std::uint32_t>(expected_wav_size(size) - kWavHeaderSize);
  std::array<std::uint8_t, kWavHeaderSize> header = WavHeaderTemplate;
  write_u32le(header.data() + kRiffSizeOffset, expected_data + 36u);
  write_u32le(header.data() + kDataSizeOffset, expected_data);
  if (!write_output(state.output, header, kStyle)) return TrackOutcome::Failed;

  // Only whole blocks are decoded, and all of them lie inside the track: any short
  // read there is an error, and the block is used only up to what was read.
  bool read_failed = false;
  bool written = true;
  {
    BackgroundWriter writer(state.output.file.get());
    state.writer = &writer;
    std::int32_t trusted_until = 0;
    for (std::uint32_t b = 0; b < block_count && !read_failed && written; ++b) {
      const std::size_t left_got = read_zero_filled(data.stream, {block.get(), kChannelHalfSize});
      const std::size_t right_got = read_zero_filled(data.stream, {block.get() + kChannelHalfSize, kChannelHalfSize});
      read_failed = left_got < kChannelHalfSize || right_got < kChannelHalfSize;
      written = decode_block(state, block.get(), trusted_until);
    }
    if (written && state.fill > 0) written = write_pending(state);
    written = writer.wait() && written;
  }
  if (!written) {
    abandon_output(state.output);
    report_error(kStyle, "can't write file.", path);
    return TrackOutcome::Failed;
  }
  if (!fix_header_and_finish(state.output)) return TrackOutcome::Failed;
  if (read_failed) {
    report_error(kStyle, "can't read file.", data.path);
    return TrackOutcome::Failed;
  }
  return TrackOutcome::Written;
}

}  // namespace tavrik
