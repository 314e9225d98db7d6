#include "app/json_listing.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <new>

#include "catalogue/track_room.h"
#include "decoding/track_history.h"
#include "output/track_name.h"
#include "platform/paths.h"
#include "stream/adpcm_decoder.h"
#include "util/console.h"
#include "writers/writers.h"

namespace tavrik {
namespace {

constexpr double kSampleRate = 44'100.0;
constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";
constexpr const char* kErrorStart = "error : ";

// The length of the valid UTF-8 sequence that starts the text, or 0.
std::size_t utf8_sequence(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned least = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  unsigned code = lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3Fu);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return code < least || code > 0x10FFFF || surrogate ? 0 : length;
}

std::string hex_of(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    hex.push_back(kDigits[static_cast<unsigned char>(c) & 0x0F]);
  }
  return hex;
}

// A path below the output folder as the system names it.
std::string system_path_text(std::string text) {
  for (char& c : text) {
    if (platform::is_separator(c, platform::Separators::Any)) c = platform::folder_separator();
  }
  return text;
}

// The name's text as the tool takes it (from the ANSI code page on Windows).
std::string name_text(const Track& track) {
  const OutputName name = output_name(track.name);
  return name.convertible ? name.text : track.name;
}

bool is_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_sequence(text.substr(at));
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// The "outputs" of a track, and where a name there is not UTF-8 (its text shows a
// replacement character), "outputs_bytes" with each name's bytes in hex too, so
// that a script can find the file.
std::string outputs_of(const Track& track) {
  const OutputName name = output_name(track.name);
  const std::string_view name_part = std::string_view(name.text).substr(platform::folder_part_length(name.text));
  const bool extractable = name.convertible && is_safe_track_name(name.text);
  const bool decodable = name.convertible && is_safe_track_name(name_part);
  const std::string extracted = extractable ? system_path_text(name.text) : std::string();
  const std::string decoded = decodable ? wav_output_path("", name.text) : std::string();
  const auto field = [](bool made, const std::string& text, bool hex) {
    if (!made) return std::string("null");
    if (!hex) return json_string(text);
    std::string quoted = hex_of(text);
    quoted.insert(quoted.begin(), '"');
    quoted.push_back('"');
    return quoted;
  };
  const auto fields = [&](bool hex) {
    return "{\"interleave\": " + field(extractable, extracted, hex) +
           ", \"raw\": " + field(extractable, extracted, hex) + ", \"decode\": " + field(decodable, decoded, hex) + "}";
  };
  std::string outputs = fields(false);
  if (!is_utf8(extracted) || !is_utf8(decoded)) outputs += ", \"outputs_bytes\": " + fields(true);
  return outputs;
}

void put_lines(std::string& document, const std::vector<std::string>& lines) {
  std::vector<std::string> errors;
  std::vector<std::string> notes;
  for (const std::string& line : lines) {
    if (line.starts_with(kErrorStart)) {
      errors.push_back(json_string(line.substr(std::string_view(kErrorStart).size())));
    } else {
      notes.push_back(json_string(line));
    }
  }
  for (const auto& [key, values] : {std::pair{"errors", &errors}, std::pair{"notes", &notes}}) {
    document += std::string("  \"") + key + "\": [";
    for (std::size_t i = 0; i < values->size(); ++i) document += (i > 0 ? ", " : "") + (*values)[i];
    document += "]";
    if (std::string_view(key) == "errors") document += ",\n";
  }
}

}  // namespace

std::string json_string(std::string_view bytes) {
  std::string text = "\"";
  for (std::size_t at = 0; at < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[at]);
    if (c == '"' || c == '\\') {
      text.push_back('\\');
      text.push_back(static_cast<char>(c));
      ++at;
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      text += escape;
      ++at;
    } else {
      const std::size_t length = utf8_sequence(bytes.substr(at));
      if (length == 0) {
        text += kReplacementCharacter;
        ++at;
      } else {
        text.append(bytes.substr(at, length));
        at += length;
      }
    }
  }
  return text + "\"";
}

int print_json_failure(const std::vector<std::string>& lines, int status) {
  std::string document = "{\n";
  put_lines(document, lines);
  document += "\n}\n";
  print_bytes(document.data(), document.size());
  return status;
}

int print_json_listing(const GameFiles& game, const std::vector<Track>& tracks, bool table_broken,
                       const TrackSelection& selection, const std::vector<std::string>& notes) {
  const DataFile data{game.data, game.data_path};
  const std::int64_t archive_size = data.bytes.size();
  const std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow) std::uint8_t[kStreamBlockSize]);
  std::vector<std::string> lines = notes;
  if (!memory) lines.push_back("error : can't allocate memory. (409600 bytes)");
  std::string document = "{\n  \"archive\": " + json_string(game.data_path) +
                         ",\n  \"catalogue\": " + json_string(game.catalogue_path) +
                         ",\n  \"archive_size\": " + std::to_string(archive_size) + ",\n  \"tracks\": [";
  bool first = true;
  bool failed = !memory;
  std::uint64_t listed_end = 0;
  for (std::size_t i = 0; i < tracks.size() && memory; ++i) {
    const Track& track = tracks[i];
    if (!selection.chooses(static_cast<int>(i) + 1, printable(track.name))) continue;
    const std::uint64_t end = std::uint64_t{track.data_offset} + track.size;
    listed_end = std::max(listed_end, end);
    const std::uint64_t pairs =
        decoded_pairs(data, track, std::span<std::uint8_t, kStreamBlockSize>(memory.get(), kStreamBlockSize));
    const std::uint64_t frames = pairs * kSamplesPerFrame;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", static_cast<double>(frames) / kSampleRate);
    document += std::string(first ? "\n" : ",\n") + "    {\"index\": " + std::to_string(i + 1) +
                ", \"name\": " + json_string(name_text(track)) + ", \"name_bytes\": \"" + hex_of(track.name) +
                "\", \"offset\": " + std::to_string(track.data_offset) + ", \"size\": " + std::to_string(track.size) +
                ", \"room\": " + std::to_string(track_room(data.bytes, tracks, i)) + ", \"past_end\": " +
                (archive_size >= 0 && end > static_cast<std::uint64_t>(archive_size) ? "true" : "false") +
                ", \"outputs\": " + outputs_of(track) + ", \"sample_frames\": " + std::to_string(frames) +
                ", \"seconds\": " + seconds + "}";
    first = false;
  }
  document += first ? "],\n" : "\n  ],\n";
  if (table_broken) {
    lines.push_back("error : file header broken. (" + printable_path(game.catalogue_path) + ")");
    failed = true;
  }
  if (archive_size >= 0 && listed_end > static_cast<std::uint64_t>(archive_size)) {
    lines.push_back("error : can't read file. (" + printable_path(game.data_path) + ")");
    failed = true;
  }
  if (!selection.chooses_all() && first && !table_broken) {
    lines.push_back(chose_no_track(tracks.size()));
    failed = true;
  }
  put_lines(document, lines);
  document += "\n}\n";
  print_bytes(document.data(), document.size());
  return failed ? 1 : 0;
}

}  // namespace tavrik
