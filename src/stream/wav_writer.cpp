#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "platform/paths.h"
#include "stream/adpcm_decoder.h"
#include "stream/background_writer.h"
#include "stream/gate.h"
#include "stream/wav_buffer.h"
#include "stream/wav_format.h"
#include "stream/writers.h"
#include "util/console.h"
#include "util/little_endian.h"

namespace tavrik {
namespace {

constexpr MessageStyle kStyle = MessageStyle::StartsLine;

constexpr std::uint64_t kPcmBytesPerBlock = kFramesPerHalf * kPcmBytesPerPair;  // 1,433,600
constexpr std::uint64_t kPcmBytesPerFrame = 2 * kSamplesPerFrame;               // 28 samples of 2 bytes from each frame

// Two buffers: one is filled while the other is being written.
struct WavState {
  TrackOutput output;
  DecoderHistory* history = nullptr;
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
    decode_frame_pair(left, right,
                      std::span<std::uint8_t, kPcmBytesPerPair>(state.pending + state.fill, kPcmBytesPerPair),
                      *state.history);
    state.fill += kPcmBytesPerPair;
    return true;
  }
  std::array<std::uint8_t, kPcmBytesPerPair> pcm;
  decode_frame_pair(left, right, pcm, *state.history);
  std::size_t stored = 0;
  while (stored < pcm.size()) {
    if (state.fill == kWavBufferSize && !write_pending(state)) return false;
    stored += store_pcm(std::span<const std::uint8_t>(pcm).subspan(stored), state.pending, state.fill);
  }
  return true;
}

// Decodes one block up to the gate's Stop or a left terminator frame; false once a
// write has failed.
bool decode_block(WavState& state, BlockView block, BlockGate& gate) {
  bool written = true;
  gate.pass_block(block, [&](FrameView left, FrameView right) {
    if (frames_equal(left.data(), kTerminatorFrame)) return false;
    written = decode_pair(state, left, right);
    return written;
  });
  return written;
}

// Puts the file's real sizes into the header and publishes it.
bool fix_header_and_publish(TrackOutput& output) {
  std::FILE* file = output.file();
  const std::int64_t length = platform::tell_position(file);
  const WavSizes sizes = wav_sizes(static_cast<std::uint64_t>(length));
  std::array<std::uint8_t, 4> riff_size;
  std::array<std::uint8_t, 4> data_size;
  write_u32le(riff_size.data(), sizes.riff);
  write_u32le(data_size.data(), sizes.data);
  const bool placed = length >= static_cast<std::int64_t>(kWavHeaderSize) && platform::seek_to(file, kRiffSizeOffset) &&
                      output.write(riff_size, kStyle) && platform::seek_to(file, kDataSizeOffset) &&
                      output.write(data_size, kStyle);
  if (!placed) {
    // A failed write has already abandoned the output and said so.
    if (output.file() != nullptr) output.fail(kStyle);
    return false;
  }
  return output.publish(kStyle);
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

TrackOutcome decode_to_wav(DataFile& data, const Track& track, OutputFolder& folder, DecoderHistory& history) {
  // A track that cannot even be reached makes no file.
  if (!platform::seek_to(data.stream, track.data_offset)) {
    report_error(kStyle, "can't read file.", data.path);
    return TrackOutcome::Failed;
  }
  const OutputName name = output_name(track.name);
  const std::string path = wav_output_path(folder.path(), name.text);
  // Only the name part is used, but on Windows it may still hold a '/' or a colon.
  if (!usable_track_name(name, std::string_view(name.text).substr(platform::folder_part_length(name.text)), path,
                         kStyle) ||
      !output_allowed(data, folder, track, path, kStyle)) {
    return TrackOutcome::Failed;
  }
  const std::uint64_t block_count = (std::uint64_t{track.size} + kStreamBlockSize - 1) / kStreamBlockSize;

  // The header's 32-bit sizes cannot describe a longer file: refuse before creating it.
  if (!header_can_describe(kWavHeaderSize + block_count * kPcmBytesPerBlock)) {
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
  state.history = &history;
  state.buffers = {buffers.get(), buffers.get() + kWavBufferSize};
  state.pending = state.buffers[0];
  if (!state.output.create(folder, track, path, kStyle)) return TrackOutcome::Failed;

  // The sizes expected for the whole track, corrected at the end to what was written.
  const WavSizes expected = wav_sizes(expected_wav_size(track.size));
  std::array<std::uint8_t, kWavHeaderSize> header = kWavHeaderTemplate;
  write_u32le(header.data() + kRiffSizeOffset, expected.riff);
  write_u32le(header.data() + kDataSizeOffset, expected.data);
  if (!state.output.write(header, kStyle)) return TrackOutcome::Failed;

  // The same blocks as the interleaved writer reads, so that a track's WAV is the
  // decoding of what the default mode writes for it.
  TrackBlocks blocks(data, track);
  bool written = true;
  {
    BackgroundWriter writer(state.output.file());
    state.writer = &writer;
    BlockGate gate;
    const std::span<std::uint8_t, kStreamBlockSize> buffer(block.get(), kStreamBlockSize);
    while (written && blocks.next(buffer)) written = decode_block(state, buffer, gate);
    if (written && state.fill > 0) written = write_pending(state);
    written = writer.wait() && written;
  }
  if (!written) {
    state.output.fail(kStyle);
    return TrackOutcome::Failed;
  }
  if (!fix_header_and_publish(state.output)) return TrackOutcome::Failed;
  if (blocks.read_failed()) {
    report_error(kStyle, "can't read file.", data.path);
    return TrackOutcome::Failed;
  }
  return TrackOutcome::Written;
}

}  // namespace tavrik
