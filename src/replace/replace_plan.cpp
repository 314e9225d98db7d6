#include "replace/replace_plan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "catalogue/catalogue.h"
#include "catalogue/track_room.h"
#include "decoding/track_blocks.h"
#include "decoding/track_decode.h"
#include "output/track_name.h"
#include "platform/file_io.h"
#include "platform/folder_names.h"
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
// A track whose start history depends on its own new bytes (the track before it
// reads into them) is encoded again from the history they give, this often at most.
constexpr int kMostEncodings = 4;

using Block = std::span<std::uint8_t, kStreamBlockSize>;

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

// A track's room as it is now, and the archive's bytes after it to the end of its
// last block: what -d reads of it, and what its music may fill.
struct OldRoom {
  std::unique_ptr<std::uint8_t[]> bytes;  // the room, then what follows it
  std::size_t room = 0;
  std::size_t after = 0;
  std::size_t size = 0;  // the track's own bytes at its start
  TrackSpace space() const {
    return {std::span<const std::uint8_t>(bytes.get(), room), std::span<const std::uint8_t>(bytes.get() + room, after),
            size};
  }
};

bool read_old_room(const ByteSource& data, const PlannedTrack& planned, OldRoom& old) {
  old.room = planned.room;
  old.size = planned.track.size;
  old.after = static_cast<std::size_t>((kStreamBlockSize - old.room % kStreamBlockSize) % kStreamBlockSize);
  old.bytes.reset(new (std::nothrow) std::uint8_t[old.room + old.after + 1]);
  if (!old.bytes) return false;
  if (data.read_at(planned.track.data_offset, std::span<std::uint8_t>(old.bytes.get(), old.room)) != old.room) {
    return false;
  }
  read_zero_filled(data, std::uint64_t{planned.track.data_offset} + old.room,
                   std::span<std::uint8_t>(old.bytes.get() + old.room, old.after));
  return true;
}

// The archive as -d will read it: its bytes, with the rooms already encoded laid
// over them.
class PlannedArchive {
 public:
  explicit PlannedArchive(const ByteSource& data) : data_(data) {}

  void lay_over(std::uint64_t offset, std::span<const std::uint8_t> bytes) { rooms_.push_back({offset, bytes}); }

  // Whether any room laid over reaches into these bytes.
  bool touches(std::uint64_t from, std::uint64_t to) const {
    return std::any_of(rooms_.begin(), rooms_.end(),
                       [&](const Room& room) { return room.offset < to && from < room.offset + room.bytes.size(); });
  }

  void read(std::uint64_t offset, Block block, bool planned) const {
    read_zero_filled(data_, offset, block);
    if (!planned) return;
    for (const Room& room : rooms_) {
      const std::uint64_t from = std::max(offset, room.offset);
      const std::uint64_t to = std::min(offset + kStreamBlockSize, room.offset + room.bytes.size());
      if (from < to) {
        std::memcpy(block.data() + (from - offset), room.bytes.data() + (from - room.offset),
                    static_cast<std::size_t>(to - from));
      }
    }
  }

 private:
  struct Room {
    std::uint64_t offset;
    std::span<const std::uint8_t> bytes;
  };
  const ByteSource& data_;
  std::vector<Room> rooms_;
};

// Decodes a track as -d does, from `history` (left at its end), over the archive
// as it is or as planned.
void decode_track(const PlannedArchive& archive, const Track& track, bool planned, DecoderHistory& history,
                  Block block) {
  std::uint64_t offset = track.data_offset;
  const std::uint64_t end = offset + blocks_of(track.size) * kStreamBlockSize;
  decode_track_blocks(
      block,
      [&](Block into) {
        if (offset == end) return false;
        archive.read(offset, into, planned);
        offset += kStreamBlockSize;
        return true;
      },
      history, [](std::size_t) {}, [](std::span<const std::uint8_t, kPcmBytesPerPair>) { return true; });
}

// Decodes the track as the game is (from `old_history`) and as it will be (from
// `new_history`, over the planned bytes), each history left at its end; true when
// -d decodes both alike. Where the two histories meet at a block whose rest no
// planned bytes reach, the rest decodes alike: the decoding stops there, and `met`
// says that the histories were left there, equal, rather than at the track's end.
bool decodes_alike(const PlannedArchive& archive, const Track& track, DecoderHistory& old_history,
                   DecoderHistory& new_history, Block block, Block other, bool& met) {
  std::uint64_t offset = track.data_offset;
  const std::uint64_t end = offset + blocks_of(track.size) * kStreamBlockSize;
  std::uint64_t pairs = 0;
  met = false;
  return decode_in_step(
      block, other,
      [&](Block old_block, Block new_block) {
        if (offset == end) return false;
        if (offset != track.data_offset && old_history == new_history && !archive.touches(offset, end)) {
          met = true;
          return false;
        }
        archive.read(offset, old_block, false);
        archive.read(offset, new_block, true);
        offset += kStreamBlockSize;
        return true;
      },
      old_history, new_history, pairs);
}

bool overlaps(std::uint64_t from, std::uint64_t length, std::uint64_t other_from, std::uint64_t other_length) {
  return from < other_from + other_length && other_from < from + length;
}

// Whether -d, ending the track, reads on into these bytes with its last block.
bool reads_into(const Track& track, std::uint64_t offset, std::uint64_t length) {
  const std::uint64_t own_end = std::uint64_t{track.data_offset} + track.size;
  const std::uint64_t read_end = track.data_offset + blocks_of(track.size) * kStreamBlockSize;
  return overlaps(own_end, read_end - own_end, offset, length);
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

char lower(char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// ".wav" in any case, after at least one byte.
bool is_wav_name(const std::string& name) {
  if (name.size() < 5 || name.front() == '.') return false;
  std::string extension = name.substr(name.size() - 4);
  for (char& c : extension) c = lower(c);
  return extension == ".wav";
}

// The WAV name -d gives a track, without a folder.
std::string wav_name_of(const Track& track) { return wav_output_path("", output_name(track.name).text); }

// Whether a WAV's name is the track's: the same name, its extension in any case.
bool names_track(const std::string& wav, const std::string& track_wav) {
  return wav.size() == track_wav.size() && wav.compare(0, wav.size() - 4, track_wav, 0, wav.size() - 4) == 0;
}

std::string shown(const PlannedTrack& planned) { return printable(planned.track.name); }

// The catalogue's tracks with their rooms, or false (said) when its table is broken.
bool read_tracks(const GameFiles& game, const Say& say, std::vector<PlannedTrack>& tracks, std::vector<Track>& plain) {
  for (int i = 0; i < kCatalogueCapacity; ++i) {
    CatalogueEntry entry;
    PlannedTrack planned;
    const TableSlot slot = read_table_slot(game.catalogue, i, entry, planned.track.name);
    if (slot == TableSlot::End) break;
    if (slot == TableSlot::Broken) {
      say("error : file header broken. (" + printable_path(game.catalogue_path) + ")\n");
      return false;
    }
    planned.track.data_offset = entry.data_offset;
    planned.track.size = entry.size;
    planned.index = i;
    plain.push_back(planned.track);
    tracks.push_back(std::move(planned));
  }
  for (std::size_t i = 0; i < tracks.size(); ++i) tracks[i].room = track_room(game.data, plain, i);
  return true;
}

// What the checks found of the WAVs: how many there are, how many were refused.
struct Refusals {
  int wavs = 0;
  int refused = 0;
  void refuse(const Say& say, const std::string& line) {
    say(line);
    ++refused;
  }
};

// Gives each WAV of the folder to the one track -d names so; refuses those it cannot give.
void match_wavs(const std::string& wav_folder, std::vector<PlannedTrack>& tracks, const Say& say, Refusals& refusals) {
  std::vector<std::string> names = platform::names_in_folder(wav_folder);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!is_wav_name(name)) continue;
    ++refusals.wavs;
    const std::string path = wav_folder + name;
    const std::string shown_path = printable_path(path);
    std::vector<PlannedTrack*> named;
    for (PlannedTrack& planned : tracks) {
      if (names_track(name, wav_name_of(planned.track))) named.push_back(&planned);
    }
    const platform::PathKind kind = platform::path_kind(path);
    if (named.empty()) {
      refusals.refuse(say, "error : no track is decoded to this name. (" + shown_path + ")\n");
    } else if (named.size() > 1) {
      refusals.refuse(say, "error : two tracks are decoded to this name: " + shown(*named[0]) + " and " +
                               shown(*named[1]) + ". (" + shown_path + ")\n");
    } else if (kind == platform::PathKind::Special || kind == platform::PathKind::Folder) {
      refusals.refuse(say, "error : not a regular file. (" + shown_path + ")\n");
    } else if (!named.front()->wav_path.empty()) {
      refusals.refuse(say, "error : two WAVs are named after this track: " + printable_path(named.front()->wav_path) +
                               " and " + shown_path + ". (" + shown(*named.front()) + ")\n");
    } else {
      named.front()->wav_path = path;
    }
  }
}

// A WAV as the checks left it: open, its samples found, the track's room read.
struct Candidate {
  platform::FileHandle file;
  WavInput input;
  OldRoom old;
  DecoderHistory old_start;  // -d's history at the track's start as the game is
  DecoderHistory old_end;
  bool same_as_wav = false;
  MusicShape music;
};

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

// Opens the WAV and reads its format; the refusal's line when it cannot be taken.
std::string open_wav(const std::string& path, Candidate& candidate) {
  const std::string shown_path = printable_path(path);
  candidate.file = platform::open_for_reading(path);
  const std::int64_t size = candidate.file ? platform::file_size(candidate.file.get()) : -1;
  if (!candidate.file || size < 0) {
    if (platform::path_kind(path) == platform::PathKind::Special)
      return "error : not a regular file. (" + shown_path + ")\n";
    return "error : can't open file. (" + shown_path + ")\n";
  }
  std::FILE* file = candidate.file.get();
  candidate.input = read_wav_input(
      [file](std::uint64_t offset, std::span<std::uint8_t> into) -> std::size_t {
        return platform::seek_to(file, offset) ? std::fread(into.data(), 1, into.size(), file) : 0;
      },
      static_cast<std::uint64_t>(size));
  if (candidate.input.problem.empty() && candidate.input.data_size == 0)
    candidate.input.problem = "it holds no samples";
  if (!candidate.input.problem.empty())
    return "error : WAV not taken: " + candidate.input.problem + ". (" + shown_path + ")\n";
  return {};
}

// Where bytes of a file (of a plain image, too) lie in the file that holds them.
bool position_of(const ByteSource& source, std::uint64_t offset, std::uint64_t length, std::uint64_t& position) {
  std::uint64_t available = 0;
  return source.run_at(offset, position, available) && available >= length;
}

std::uint64_t size_field_offset(int index) {
  return kCatalogueOffset + static_cast<std::uint64_t>(index) * kCatalogueEntrySize + kEntrySizeOffset;
}

// In a disc image, a write into one file must stay out of the image's own structure
// and out of the other file: a crafted image could lay them over a track's bytes.
bool lands_inside_its_file(const GameFiles& game, GameFile file, std::uint64_t position, std::uint64_t length) {
  if (!game.data.in_image()) return true;
  for (const DiscExtent& extent : game.image_structure) {
    if (overlaps(position, length, extent.sector * kSectorSize, extent.size)) return false;
  }
  const ByteSource& other = file == GameFile::Data ? game.catalogue : game.data;
  std::uint64_t other_position = 0;
  std::uint64_t available = 0;
  const std::int64_t other_size = other.size();
  return other_size >= 0 && other.run_at(0, other_position, available) &&
         !overlaps(position, length, other_position, static_cast<std::uint64_t>(other_size));
}

// The checks of one WAV's track: the refusal's line, or empty.
std::string check_room(const GameFiles& game, std::span<const Track> plain, std::size_t index,
                       const PlannedTrack& planned, const Candidate& candidate) {
  const std::string name = shown(planned);
  const std::size_t sharing = track_sharing_bytes(plain, index);
  if (sharing != plain.size()) {
    return "error : the track shares its bytes with another track. (" + name + ", " + printable(plain[sharing].name) +
           ")\n";
  }
  const std::uint64_t room = pairs_that_fit(planned.room);
  if (candidate.music.pairs() > room) {
    const std::uint64_t most = room - (candidate.music.silent_pair ? std::min<std::uint64_t>(room, 1) : 0);
    return "error : too long for the track's space. (" + name + ", at most " + play_time(most) + ")\n";
  }
  std::uint64_t data_position = 0;
  std::uint64_t size_position = 0;
  if (!position_of(game.data, planned.track.data_offset, planned.room, data_position) ||
      !position_of(game.catalogue, size_field_offset(planned.index), 4, size_position)) {
    return "error : raw-sector disc image: music goes back only into a plain one (2,048-byte sectors). (" +
           printable_path(game.data_file_path) + ")\n";
  }
  if (!lands_inside_its_file(game, GameFile::Data, data_position, planned.room) ||
      !lands_inside_its_file(game, GameFile::Catalogue, size_position, 4)) {
    return "error : disc image broken: the track's bytes lie over the image's folders or another file. (" + name +
           ")\n";
  }
  return {};
}

// What -v adds to a replaced track's line: how near its decoding comes to the WAV.
std::string fidelity(const Rewrite& rewrite) {
  if (rewrite.noise == 0.0) return " exact";
  char text[32];
  std::snprintf(text, sizeof text, " SNR %.2f dB", 10.0 * std::log10(rewrite.signal / rewrite.noise));
  return text;
}

}  // namespace

bool plan_replace(const GameFiles& game, const std::string& wav_folder, bool verbose, const Say& say,
                  ReplacePlan& plan) {
  std::vector<PlannedTrack>& tracks = plan.tracks;
  std::vector<Track> plain;
  if (!read_tracks(game, say, tracks, plain)) return false;
  Refusals refusals;
  match_wavs(wav_folder, tracks, say, refusals);
  const bool any_named =
      std::any_of(tracks.begin(), tracks.end(), [](const PlannedTrack& t) { return !t.wav_path.empty(); });
  if (!any_named && refusals.refused == refusals.wavs) {
    std::string line = "error : no WAV in the folder is named after a track. (" +
                       printable_path(wav_folder.empty() ? std::string(".") : wav_folder) + ")\n";
    if (!tracks.empty()) {
      line += "(-d names them " + printable_path(wav_name_of(tracks[0].track));
      if (tracks.size() > 1) line += ", " + printable_path(wav_name_of(tracks[1].track));
      line += tracks.size() > 2 ? ", ...)\n" : ")\n";
    }
    say(line);
    return false;
  }

  const std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow) std::uint8_t[2 * kStreamBlockSize]);
  if (!memory) {
    say("error : can't allocate memory. (" + std::to_string(2 * kStreamBlockSize) + " bytes)\n");
    return false;
  }
  const Block block(memory.get(), kStreamBlockSize);
  const Block other(memory.get() + kStreamBlockSize, kStreamBlockSize);
  PlannedArchive archive(game.data);

  // As the game is, up to the last track with a WAV or reading into one's room:
  // each track's history at its start and end, each WAV checked, and whether it is
  // what -d makes of its track now.
  std::size_t last_needed = 0;
  for (std::size_t w = 0; w < tracks.size(); ++w) {
    if (tracks[w].wav_path.empty()) continue;
    last_needed = std::max(last_needed, w);
    for (std::size_t a = 0; a < tracks.size(); ++a) {
      if (reads_into(tracks[a].track, tracks[w].track.data_offset, tracks[w].room)) {
        last_needed = std::max(last_needed, a);
      }
    }
  }
  std::vector<Candidate> candidates(tracks.size());
  const DataFile data{game.data, game.data_path};
  // Tracks that -d refuses by name are never decoded: they leave the history as it
  // was, on both walks below, and no WAV is ever theirs.
  const std::vector<bool> skipped = refused_wav_names(plain);
  DecoderHistory history;
  for (std::size_t t = 0; t <= last_needed; ++t) {
    PlannedTrack& planned = tracks[t];
    Candidate& candidate = candidates[t];
    candidate.old_start = history;
    if (skipped[t]) {
      candidate.old_end = history;
      if (!planned.wav_path.empty()) {
        refusals.refuse(say, "error : -d writes no WAV for this track: its name is unsafe or another track's. (" +
                                 printable_path(planned.wav_path) + ")\n");
      }
      continue;
    }
    std::string refusal;
    const bool has_wav = !planned.wav_path.empty();
    if (has_wav) refusal = open_wav(planned.wav_path, candidate);
    std::uint64_t compared = 0;
    bool same = has_wav && refusal.empty();
    WavSamples wav(candidate.file.get(), candidate.input);
    std::array<std::uint8_t, kPcmBytesPerPair> given;
    TrackBlocks blocks(data, planned.track);
    decode_track_blocks(
        block, [&](Block into) { return blocks.next(into); }, history, [](std::size_t) {},
        [&](std::span<const std::uint8_t, kPcmBytesPerPair> pcm) {
          if (same) {
            same = compared + pcm.size() <= candidate.input.data_size && wav.read_bytes(given) &&
                   std::equal(pcm.begin(), pcm.end(), given.begin());
            compared += pcm.size();
          }
          return true;
        });
    candidate.old_end = history;
    candidate.same_as_wav = same && compared == candidate.input.data_size;
    if (!has_wav || !refusal.empty() || candidate.same_as_wav) {
      if (!refusal.empty()) refusals.refuse(say, refusal);
      candidate.file.reset();
      continue;
    }
    // Only a track to be rewritten keeps its room in memory, until it is encoded.
    if (!read_old_room(game.data, planned, candidate.old)) {
      refusals.refuse(say,
                      "error : can't read file. (" + printable_path(game.data_path) + ", " + shown(planned) + ")\n");
      continue;
    }
    MusicShape& music = candidate.music;
    music.samples = candidate.input.data_size / kStereoFrameBytes;
    music.music_pairs = (music.samples + kSamplesPerFrame - 1) / kSamplesPerFrame;
    music.silent_pair = is_silent(candidate.old_end) && !ends_silent(candidate.file.get(), candidate.input);
    refusal = check_room(game, plain, t, planned, candidate);
    if (!refusal.empty()) refusals.refuse(say, refusal);
  }
  const auto nothing_changed = [&] {
    say("nothing changed: " + std::to_string(refusals.refused) + " of " + std::to_string(refusals.wavs) +
        " WAVs refused.\n");
    return false;
  };
  if (refusals.refused > 0) return nothing_changed();

  // As the game will be, track after track: each WAV that differs encoded from the
  // history -d will have there, and every track whose decoding changes named. Past
  // the tracks looked at above, the game's own history is carried along here, and
  // once the two histories meet, nothing after changes.
  DecoderHistory new_history;
  DecoderHistory old_history;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    PlannedTrack& planned = tracks[t];
    Candidate& candidate = candidates[t];
    const std::string name = shown(planned);
    const bool looked_at = t <= last_needed;
    const DecoderHistory old_start = looked_at ? candidate.old_start : old_history;
    planned.start = new_history;
    const bool same_start = planned.start == old_start;
    if (!looked_at && same_start) break;
    if (skipped[t]) {
      new_history = planned.start;
      old_history = old_start;
      continue;
    }
    const bool rewrite = !planned.wav_path.empty() && !candidate.same_as_wav;
    if (!rewrite) {
      const std::uint64_t from = planned.track.data_offset;
      const std::uint64_t to = from + blocks_of(planned.track.size) * kStreamBlockSize;
      DecoderHistory old_end = old_start;
      DecoderHistory new_end = planned.start;
      bool alike = true;
      bool met = false;
      if (same_start && !archive.touches(from, to)) {
        old_end = new_end = candidate.old_end;
      } else {
        alike = decodes_alike(archive, planned.track, old_end, new_end, block, other, met);
      }
      // Met inside the track, the two end alike: as the game's end where it is known;
      // past it, any equal pair of histories, which ends the walk at the next track.
      if (met && looked_at) old_end = new_end = candidate.old_end;
      if (!alike && !same_start) {
        planned.fate = TrackFate::DecodedOtherwise;
        say("keeping " + name + " (unchanged in the game; -d now begins it from the new music's end)\n");
      } else if (!planned.wav_path.empty()) {
        planned.fate = TrackFate::Kept;
        say("keeping " + name + " (its WAV is what -d makes of it)\n");
      }
      new_history = new_end;
      old_history = old_end;
      continue;
    }
    planned.fate = TrackFate::Rewritten;
    planned.pairs = candidate.music.pairs();
    const std::uint32_t new_size = rewritten_size(planned.room, planned.pairs);
    say("replacing " + name + " (" + format_grouped(static_cast<std::int64_t>(new_size)) + " bytes)");
    // The track before it may read into its room with its last block: then its end,
    // and so this track's start, follow from the new bytes, and it is encoded again
    // from there until the two agree.
    const Track* before = t > 0 ? &tracks[t - 1].track : nullptr;
    bool settled = false;
    for (int encoding = 0; encoding < kMostEncodings && !settled; ++encoding) {
      WavSamples samples(candidate.file.get(), candidate.input);
      planned.rewrite = rewrite_track(
          candidate.old.space(), track_end_of(candidate.old.space()), planned.start, candidate.music,
          [&samples](std::span<std::int16_t> into) { return samples.read_samples(into); },
          [&] {
            if (encoding == 0) say(".");
          });
      if (!planned.rewrite.problem.empty()) {
        say("\nerror : " + planned.rewrite.problem + " (" + printable_path(planned.wav_path) + ")\n");
        refusals.refused = 1;
        return nothing_changed();
      }
      settled = true;
      if (before == nullptr || skipped[t - 1] || !reads_into(*before, planned.track.data_offset, planned.room)) break;
      PlannedArchive with_this = archive;
      with_this.lay_over(planned.track.data_offset,
                         std::span<const std::uint8_t>(planned.rewrite.bytes.get(), planned.room));
      DecoderHistory before_end_history = tracks[t - 1].start;
      decode_track(with_this, *before, true, before_end_history, block);
      if (before_end_history != planned.start) {
        planned.start = before_end_history;
        settled = false;
      }
    }
    if (!settled) {
      say("\nerror : the track before it reads into its music, and no encoding agrees with it. (" + name + ")\n");
      refusals.refused = 1;
      return nothing_changed();
    }
    // Encoded: the old room and the WAV are done with.
    candidate.old.bytes.reset();
    candidate.file.reset();
    archive.lay_over(planned.track.data_offset,
                     std::span<const std::uint8_t>(planned.rewrite.bytes.get(), planned.room));
    if (verbose) say(fidelity(planned.rewrite));
    // Other tracks whose last block -d reads on into this room end otherwise now:
    // each decoded from one start over the game's bytes and over the new ones.
    for (std::size_t a = 0; a < tracks.size(); ++a) {
      const Track& reader = tracks[a].track;
      if (a == t || skipped[a] || !reads_into(reader, planned.track.data_offset, planned.room)) continue;
      DecoderHistory over_old = a < t ? tracks[a].start : candidates[a].old_start;
      DecoderHistory over_new = over_old;
      bool met = false;
      if (!decodes_alike(archive, reader, over_old, over_new, block, other, met)) {
        say(" (also changes how -d ends " + printable(reader.name) + ")");
      }
    }
    say("\n");
    write_u32le(planned.size_field.data(), new_size);
    new_history = planned.rewrite.end;
    old_history = candidate.old_end;
  }

  for (const PlannedTrack& planned : tracks) {
    if (planned.fate != TrackFate::Rewritten) continue;
    SavedRange data{GameFile::Data, 0, std::span<const std::uint8_t>(planned.rewrite.bytes.get(), planned.room)};
    SavedRange size{GameFile::Catalogue, 0, planned.size_field};
    position_of(game.data, planned.track.data_offset, planned.room, data.position);
    position_of(game.catalogue, size_field_offset(planned.index), 4, size.position);
    plan.ranges.push_back(data);
    plan.ranges.push_back(size);
  }
  return true;
}

}  // namespace tavrik
