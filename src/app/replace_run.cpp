#include "app/replace_run.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "app/walk.h"
#include "catalogue/catalogue.h"
#include "catalogue/game_files.h"
#include "decoding/track_blocks.h"
#include "decoding/track_decode.h"
#include "output/track_name.h"
#include "platform/file_io.h"
#include "platform/folder_names.h"
#include "platform/program_folder.h"
#include "replace/track_rewrite.h"
#include "replace/undo_journal.h"
#include "stream/wav_input.h"
#include "util/console.h"
#include "util/format_grouped.h"
#include "util/little_endian.h"
#include "writers/writers.h"

namespace tavrik {
namespace {

constexpr std::size_t kStereoFrameBytes = 4;  // a left and a right 16-bit sample
constexpr std::uint32_t kSampleRate = 44'100;
constexpr std::uint64_t kCentisecondsASecond = 100;
constexpr std::uint64_t kCentisecondsAMinute = 6'000;

struct CatalogueTrack {
  Track track;
  int index = 0;         // its entry in the table
  std::string wav_path;  // the WAV that replaces it, if any
};

// A WAV's samples, read in order from its data chunk.
class WavSamples {
 public:
  WavSamples(std::FILE* file, const WavInput& input) : file_(file), at_(input.data_offset), left_(input.data_size) {}

  bool read_bytes(std::span<std::uint8_t> into) {
    if (into.size() > left_ || !platform::seek_to(file_, at_) ||
        std::fread(into.data(), 1, into.size(), file_) != into.size()) {
      return false;
    }
    at_ += into.size();
    left_ -= into.size();
    return true;
  }

  bool read_samples(std::span<std::int16_t> into) {
    std::array<std::uint8_t, kWavBufferPiece> bytes;
    for (std::size_t done = 0; done < into.size();) {
      const std::size_t count = std::min(bytes.size() / 2, into.size() - done);
      if (!read_bytes(std::span<std::uint8_t>(bytes).first(count * 2))) return false;
      for (std::size_t k = 0; k < count; ++k) into[done + k] = read_s16le(bytes.data() + 2 * k);
      done += count;
    }
    return true;
  }

 private:
  static constexpr std::size_t kWavBufferPiece = 8'192;
  std::FILE* file_;
  std::uint64_t at_;
  std::uint64_t left_;
};

// A track's place as -d reads it: its bytes and the rest of their last block.
struct OldTrack {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
  std::unique_ptr<std::uint8_t[]> after;
  std::size_t after_size = 0;
  TrackSpace space() const {
    return {std::span<const std::uint8_t>(bytes.get(), size), std::span<const std::uint8_t>(after.get(), after_size)};
  }
};

bool read_old_track(const ByteSource& data, const Track& track, OldTrack& old) {
  old.size = track.size;
  old.after_size = static_cast<std::size_t>((kStreamBlockSize - track.size % kStreamBlockSize) % kStreamBlockSize);
  old.bytes.reset(new (std::nothrow) std::uint8_t[old.size]);
  old.after.reset(new (std::nothrow) std::uint8_t[old.after_size + 1]);
  if (!old.bytes || !old.after) return false;
  if (data.read_at(track.data_offset, std::span<std::uint8_t>(old.bytes.get(), old.size)) != old.size) return false;
  read_zero_filled(data, std::uint64_t{track.data_offset} + track.size,
                   std::span<std::uint8_t>(old.after.get(), old.after_size));
  return true;
}

bool same_history(const DecoderHistory& a, const DecoderHistory& b) {
  return a.left.last == b.left.last && a.left.prev == b.left.prev && a.right.last == b.right.last &&
         a.right.prev == b.right.prev;
}

// What decoding a track as -d does gives: its end history, and whether its PCM is
// the WAV's samples exactly.
struct OldDecoding {
  DecoderHistory end;
  bool same_as_wav = false;
};

// Decodes the track from `history` as -d does; with a WAV, compares its samples.
OldDecoding decode_old(const DataFile& data, const Track& track, const OldTrack* old, DecoderHistory history,
                       WavSamples* wav, std::uint64_t wav_bytes, std::span<std::uint8_t, kStreamBlockSize> block) {
  OldDecoding result;
  std::uint64_t blocks_read = 0;
  TrackBlocks blocks(data, track);
  const auto next = [&](std::span<std::uint8_t, kStreamBlockSize> into) {
    if (old == nullptr) return blocks.next(into);
    if (blocks_read * kStreamBlockSize >= old->size) return false;
    const std::uint64_t from = blocks_read * kStreamBlockSize;
    const std::size_t inside = static_cast<std::size_t>(std::min<std::uint64_t>(kStreamBlockSize, old->size - from));
    std::memcpy(into.data(), old->bytes.get() + from, inside);
    std::memcpy(into.data() + inside, old->after.get(), kStreamBlockSize - inside);
    ++blocks_read;
    return true;
  };
  std::uint64_t compared = 0;
  bool same = wav != nullptr;
  std::array<std::uint8_t, kPcmBytesPerPair> given;
  decode_track_blocks(
      block, next, history, [](std::size_t) {},
      [&](std::span<const std::uint8_t, kPcmBytesPerPair> pcm) {
        if (same) {
          same = compared + pcm.size() <= wav_bytes && wav->read_bytes(given) &&
                 std::equal(pcm.begin(), pcm.end(), given.begin());
          compared += pcm.size();
        }
        return true;
      });
  result.end = history;
  result.same_as_wav = same && compared == wav_bytes;
  return result;
}

// Whether the track decodes to the same PCM from either history: pair for pair
// until the two histories meet (a frame of filter 0 in each channel makes them
// meet), or to its end.
bool decodes_alike(const DataFile& data, const Track& track, DecoderHistory one, DecoderHistory other,
                   std::span<std::uint8_t, kStreamBlockSize> block) {
  TrackBlocks blocks(data, track);
  BlockGate gate;
  std::array<std::uint8_t, kPcmBytesPerPair> pcm;
  std::array<std::uint8_t, kPcmBytesPerPair> other_pcm;
  while (!same_history(one, other) && blocks.next(block)) {
    const std::size_t count = pairs_to_decode(gate, block);
    for (std::size_t i = 0; i < count && !same_history(one, other); ++i) {
      const FrameView left(frame_at(left_half(block), i), kAdpcmFrameSize);
      const FrameView right(frame_at(right_half(block), i), kAdpcmFrameSize);
      decode_frame_pair(left, right, pcm, one);
      decode_frame_pair(left, right, other_pcm, other);
      if (pcm != other_pcm) return false;
    }
  }
  return true;
}

// "m:ss.ss", never more than the pairs hold.
std::string play_time(std::uint64_t pairs) {
  const std::uint64_t centiseconds = pairs * kSamplesPerFrame * kCentisecondsASecond / kSampleRate;
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu.%02llu",
                static_cast<unsigned long long>(centiseconds / kCentisecondsAMinute),
                static_cast<unsigned long long>(centiseconds % kCentisecondsAMinute / kCentisecondsASecond),
                static_cast<unsigned long long>(centiseconds % kCentisecondsASecond));
  return text;
}

bool ends_with_wav(const std::string& name) {
  if (name.size() < 5) return false;
  std::string extension = name.substr(name.size() - 4);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension == ".wav";
}

// The WAV name -d gives a track, without a folder.
std::string wav_name_of(const Track& track) { return wav_output_path("", output_name(track.name).text); }

// Gives each WAV of the folder to the one track -d names so; prints those it cannot give.
bool match_wavs(const std::string& wav_folder, std::vector<CatalogueTrack>& tracks) {
  std::vector<std::string> names = platform::names_in_folder(wav_folder);
  std::sort(names.begin(), names.end());
  bool all = true;
  for (const std::string& name : names) {
    if (!ends_with_wav(name)) continue;
    const std::string path = wav_folder + name;
    std::vector<CatalogueTrack*> named;
    for (CatalogueTrack& entry : tracks) {
      if (wav_name_of(entry.track) == name) named.push_back(&entry);
    }
    if (named.empty()) {
      print("error : no track is decoded to this name. (%s)\n", printable_path(path).c_str());
      all = false;
    } else if (named.size() > 1) {
      print("error : two tracks are decoded to this name: %s and %s. (%s)\n", printable(named[0]->track.name).c_str(),
            printable(named[1]->track.name).c_str(), printable_path(path).c_str());
      all = false;
    } else {
      named.front()->wav_path = path;
    }
  }
  return all;
}

// One track to be rewritten, with what the proof needs.
struct Replacement {
  const CatalogueTrack* entry = nullptr;
  DecoderHistory start;  // the history -d will have at its start
  std::uint64_t pairs = 0;
  Rewrite rewrite;
  OldTrack old;
};

// Where bytes of a file (of a plain image, too) lie in the file that holds them.
bool position_of(const ByteSource& source, std::uint64_t offset, std::uint64_t length, std::uint64_t& position) {
  std::uint64_t available = 0;
  return source.run_at(offset, position, available) && available >= length;
}

std::uint64_t size_field_offset(int index) {
  return kCatalogueOffset + static_cast<std::uint64_t>(index) * kCatalogueEntrySize + kEntrySizeOffset;
}

// Every range a replace overwrites: each track's old place and its size in the table.
bool ranges_of(const GameFiles& game, const std::vector<Replacement>& replacements, std::vector<SavedRange>& ranges) {
  for (const Replacement& replacement : replacements) {
    const Track& track = replacement.entry->track;
    SavedRange data{GameFile::Data, 0, track.size};
    SavedRange size{GameFile::Catalogue, 0, 4};
    if (!position_of(game.data, track.data_offset, track.size, data.position) ||
        !position_of(game.catalogue, size_field_offset(replacement.entry->index), 4, size.position)) {
      return false;
    }
    ranges.push_back(data);
    ranges.push_back(size);
  }
  return true;
}

bool write_replacements(const GameFiles& game, const std::vector<Replacement>& replacements,
                        const std::vector<SavedRange>& ranges) {
  std::FILE* catalogue = game.catalogue_file ? game.catalogue_file.get() : game.data_file.get();
  for (std::size_t i = 0; i < replacements.size(); ++i) {
    const Replacement& replacement = replacements[i];
    std::array<std::uint8_t, 4> size{};
    write_u32le(size.data(), replacement.rewrite.size);
    if (!platform::write_at(game.data_file.get(), ranges[2 * i].position,
                            std::span<const std::uint8_t>(replacement.rewrite.bytes.get(), replacement.old.size)) ||
        !platform::write_at(catalogue, ranges[2 * i + 1].position, size)) {
      return false;
    }
  }
  return platform::sync_file(game.data_file.get()) && platform::sync_file(catalogue);
}

// Reads each replaced track back as -d reads it and compares its PCM with that of
// the bytes the encoder chose, pair for pair, and its end history with theirs.
bool read_back(const DataFile& data, const std::vector<Replacement>& replacements,
               std::span<std::uint8_t, kStreamBlockSize> block, std::span<std::uint8_t, kStreamBlockSize> planned) {
  for (const Replacement& replacement : replacements) {
    Track track = replacement.entry->track;
    track.size = replacement.rewrite.size;
    TrackBlocks blocks(data, track);
    BlockGate gate;
    BlockGate planned_gate;
    DecoderHistory history = replacement.start;
    DecoderHistory planned_history = replacement.start;
    std::uint64_t pairs = 0;
    for (std::uint64_t b = 0; blocks.next(block); ++b) {
      const std::uint64_t from = b * kStreamBlockSize;
      const std::size_t inside = static_cast<std::size_t>(std::min<std::uint64_t>(kStreamBlockSize, track.size - from));
      std::memcpy(planned.data(), replacement.rewrite.bytes.get() + from, inside);
      // Past the new size, the bytes as they stand in the archive now.
      std::memcpy(planned.data() + inside, block.data() + inside, kStreamBlockSize - inside);
      const std::size_t count = pairs_to_decode(gate, block);
      if (count != pairs_to_decode(planned_gate, planned)) return false;
      std::array<std::uint8_t, kPcmBytesPerPair> pcm;
      std::array<std::uint8_t, kPcmBytesPerPair> planned_pcm;
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t left = i * kAdpcmFrameSize;
        const std::size_t right = kChannelHalfSize + left;
        decode_frame_pair(FrameView(block.data() + left, kAdpcmFrameSize),
                          FrameView(block.data() + right, kAdpcmFrameSize), pcm, history);
        decode_frame_pair(FrameView(planned.data() + left, kAdpcmFrameSize),
                          FrameView(planned.data() + right, kAdpcmFrameSize), planned_pcm, planned_history);
        if (pcm != planned_pcm) return false;
      }
      pairs += count;
    }
    if (blocks.read_failed() || pairs != replacement.pairs || !same_history(history, replacement.rewrite.end)) {
      return false;
    }
  }
  return true;
}

double snr_db(const Rewrite& rewrite) { return 10.0 * std::log10(rewrite.signal / rewrite.noise); }

// Undoes what was written, from the journal; says so when even that fails.
void undo(const GameFiles& game, const std::string& journal) {
  bool restored = false;
  std::FILE* catalogue = game.catalogue_file ? game.catalogue_file.get() : game.data_file.get();
  restore_undo_journal(journal, {game.data_file.get(), catalogue}, restored);
  if (!restored) {
    print("error : can't restore the game's files: the next run will, from the undo journal. (%s)\n",
          printable_path(journal).c_str());
  }
}

// The catalogue's tracks, or false (said) when its table is broken.
bool read_tracks(const GameFiles& game, std::vector<CatalogueTrack>& tracks) {
  for (int i = 0; i < kCatalogueCapacity; ++i) {
    CatalogueEntry entry;
    CatalogueTrack track;
    const TableSlot slot = read_table_slot(game.catalogue, i, entry, track.track.name);
    if (slot == TableSlot::End) break;
    if (slot == TableSlot::Broken) {
      print("error : file header broken. (%s)\n", printable_path(game.catalogue_path).c_str());
      return false;
    }
    track.track.data_offset = entry.data_offset;
    track.track.size = entry.size;
    track.index = i;
    tracks.push_back(std::move(track));
  }
  return true;
}

// Another track whose bytes lie in this one's place, if any.
const CatalogueTrack* sharing_bytes_with(const std::vector<CatalogueTrack>& tracks, const CatalogueTrack& entry) {
  const std::uint64_t start = entry.track.data_offset;
  const std::uint64_t end = start + entry.track.size;
  for (const CatalogueTrack& other : tracks) {
    const std::uint64_t other_start = other.track.data_offset;
    const std::uint64_t other_end = other_start + other.track.size;
    if (&other != &entry && other_start < end && start < other_end) return &other;
  }
  return nullptr;
}

// Whether the music's last frame is silent in both channels, which leaves the
// history at zero by itself.
bool ends_silent(std::FILE* file, const WavInput& input) {
  const std::uint64_t samples = input.data_size / kStereoFrameBytes;
  const std::uint64_t last = samples % kSamplesPerFrame == 0 ? kSamplesPerFrame : samples % kSamplesPerFrame;
  WavInput tail = input;
  tail.data_offset += (samples - last) * kStereoFrameBytes;
  tail.data_size = last * kStereoFrameBytes;
  std::array<std::uint8_t, kSamplesPerFrame * kStereoFrameBytes> bytes{};
  WavSamples reader(file, tail);
  return reader.read_bytes(std::span<std::uint8_t>(bytes).first(tail.data_size)) &&
         std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; });
}

}  // namespace

int run_replace(const std::string& data_argument, const std::string& wav_folder, bool verbose) {
  GameFiles game;
  const int opening_status = open_inputs(data_argument, GameAccess::Update, game);
  if (opening_status >= 0) return opening_status;
  std::uint64_t position = 0;
  std::uint64_t available = 0;
  if (!game.data.run_at(0, position, available)) {
    print("error : raw-sector disc image: music goes back only into a plain one (2,048-byte sectors). (%s)\n",
          printable_path(game.data_file_path).c_str());
    return 1;
  }
  std::string current;
  const std::string shown_folder =
      wav_folder.empty() ? (platform::current_folder(current) ? current : ".") : wav_folder;
  print("replace from %s\n", printable_path(shown_folder).c_str());
  if (!wav_folder.empty() && !platform::is_folder(wav_folder)) {
    print("error : can't open folder. (%s)\n", printable_path(wav_folder).c_str());
    return 1;
  }
  std::vector<CatalogueTrack> tracks;
  if (!read_tracks(game, tracks)) return 1;
  bool failed = !match_wavs(wav_folder, tracks);

  const std::unique_ptr<std::uint8_t[]> block_memory(new (std::nothrow) std::uint8_t[2 * kStreamBlockSize]);
  if (!block_memory) {
    print("error : can't allocate memory. (%zu bytes)\n", 2 * kStreamBlockSize);
    return 1;
  }
  const std::span<std::uint8_t, kStreamBlockSize> block(block_memory.get(), kStreamBlockSize);
  const std::span<std::uint8_t, kStreamBlockSize> spare(block_memory.get() + kStreamBlockSize, kStreamBlockSize);
  const DataFile data{game.data, game.data_path};

  // The tracks in order, with the history -d has at each as the game is (old) and
  // as it will be (new): they part after a track whose new music ends otherwise.
  std::size_t last_wav = 0;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    if (!tracks[t].wav_path.empty()) last_wav = t + 1;
  }
  std::vector<Replacement> replacements;
  DecoderHistory old_history;
  DecoderHistory new_history;
  for (std::size_t t = 0; t < last_wav; ++t) {
    const CatalogueTrack& entry = tracks[t];
    const Track& track = entry.track;
    const std::string name = printable(track.name);
    Replacement replacement;
    replacement.entry = &entry;
    replacement.start = new_history;
    platform::FileHandle wav_file;
    WavInput input;
    bool take = !entry.wav_path.empty();
    if (take) {
      wav_file = platform::open_for_reading(entry.wav_path);
      const std::int64_t wav_size = wav_file ? platform::file_size(wav_file.get()) : -1;
      if (!wav_file || wav_size < 0) {
        print("error : can't open file. (%s)\n", printable_path(entry.wav_path).c_str());
        take = false;
      } else {
        std::FILE* file = wav_file.get();
        input = read_wav_input(
            [file](std::uint64_t offset, std::span<std::uint8_t> into) -> std::size_t {
              return platform::seek_to(file, offset) ? std::fread(into.data(), 1, into.size(), file) : 0;
            },
            static_cast<std::uint64_t>(wav_size));
        if (input.problem.empty() && input.data_size == 0) input.problem = "it holds no samples";
        if (!input.problem.empty()) {
          print("error : WAV not taken: %s. (%s)\n", input.problem.c_str(), printable_path(entry.wav_path).c_str());
          take = false;
        }
      }
      if (take && !read_old_track(game.data, track, replacement.old)) {
        print("error : can't read file. (%s, %s)\n", printable_path(game.data_path).c_str(), name.c_str());
        take = false;
      }
      if (!take) failed = true;
    }

    // As the game is: the track's end, and whether the WAV is what -d writes of it now.
    WavSamples compared(wav_file.get(), input);
    const OldDecoding old = decode_old(data, track, take ? &replacement.old : nullptr, old_history,
                                       take ? &compared : nullptr, input.data_size, block);
    // A track left as it is decodes as before from the same history; from another, as it will.
    const bool same_start = same_history(new_history, old_history);
    old_history = old.end;
    const auto leave_as_it_is = [&] {
      new_history = same_start ? old.end : decode_old(data, track, nullptr, replacement.start, nullptr, 0, block).end;
    };
    if (take && old.same_as_wav) {
      print("keeping %s (its WAV is what -d makes of it)\n", name.c_str());
      take = false;
    }
    if (!take) {
      leave_as_it_is();
      continue;
    }

    MusicShape music;
    music.samples = input.data_size / kStereoFrameBytes;
    music.music_pairs = (music.samples + kSamplesPerFrame - 1) / kSamplesPerFrame;
    music.silent_pair = is_silent(old.end) && !ends_silent(wav_file.get(), input);
    // Bytes that another track plays too are not this track's to rewrite.
    if (const CatalogueTrack* other = sharing_bytes_with(tracks, entry)) {
      print("error : the track shares its bytes with another track. (%s, %s)\n", name.c_str(),
            printable(other->track.name).c_str());
      failed = true;
      leave_as_it_is();
      continue;
    }
    const std::uint64_t room = pairs_that_fit(track.size);
    if (music.pairs() > room) {
      const std::uint64_t most = room - (music.silent_pair ? std::min<std::uint64_t>(room, 1) : 0);
      print("error : too long for the track's space. (%s, at most %s)\n", name.c_str(), play_time(most).c_str());
      failed = true;
      leave_as_it_is();
      continue;
    }
    print("replacing %s (%s bytes)", name.c_str(),
          format_grouped(static_cast<std::int64_t>(rewritten_size(track.size, music.pairs()))).c_str());
    WavSamples samples(wav_file.get(), input);
    replacement.rewrite = rewrite_track(
        replacement.old.space(), track_end_of(replacement.old.space()), replacement.start, music,
        [&samples](std::span<std::int16_t> into) { return samples.read_samples(into); }, [] { print("."); });
    if (!replacement.rewrite.problem.empty()) {
      print("\nerror : %s (%s)\n", replacement.rewrite.problem.c_str(), printable_path(entry.wav_path).c_str());
      failed = true;
      leave_as_it_is();
      continue;
    }
    if (verbose) {
      if (replacement.rewrite.noise == 0.0) {
        print(" exact");
      } else {
        print(" SNR %.2f dB", snr_db(replacement.rewrite));
      }
    }
    // The next track, if it stays, must decode as before from where this one now ends.
    if (t + 1 < tracks.size() && tracks[t + 1].wav_path.empty() &&
        !decodes_alike(data, tracks[t + 1].track, replacement.rewrite.end, old.end, block)) {
      print(" (it ends on another decoder history: the next track may begin otherwise)");
    }
    print("\n");
    replacement.pairs = music.pairs();
    new_history = replacement.rewrite.end;
    replacements.push_back(std::move(replacement));
  }
  if (replacements.empty()) return failed ? 1 : 0;

  // Saved, written, read back; undone from the journal if anything of that fails.
  const std::string journal = undo_journal_path(game.data_file_path);
  const std::string shown_journal = printable_path(journal);
  std::vector<SavedRange> ranges;
  std::FILE* catalogue = game.catalogue_file ? game.catalogue_file.get() : game.data_file.get();
  if (!ranges_of(game, replacements, ranges) ||
      !write_undo_journal(journal, {game.data_file.get(), catalogue}, ranges)) {
    print("error : can't write the undo journal: nothing changed. (%s)\n", shown_journal.c_str());
    return 1;
  }
  if (!write_replacements(game, replacements, ranges)) {
    undo(game, journal);
    print("error : can't write file: the game's files are as they were. (%s)\n",
          printable_path(game.data_file_path).c_str());
    return 1;
  }
  if (!read_back(data, replacements, block, spare)) {
    undo(game, journal);
    print("error : the music read back is not what was written: the game's files are as they were. (%s)\n",
          printable_path(game.data_path).c_str());
    return 1;
  }
  if (!remove_undo_journal(journal)) {
    undo(game, journal);
    print("error : can't remove the undo journal: the game's files are as they were. (%s)\n", shown_journal.c_str());
    return 1;
  }
  return failed ? 1 : 0;
}

}  // namespace tavrik
