#include "replace/undo_journal.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <utility>

#include "output/atomic_output.h"
#include "platform/file_io.h"
#include "platform/folder_names.h"
#include "platform/paths.h"
#include "util/little_endian.h"

namespace tavrik {
namespace {

// The journal: a header, then each range's header and its old bytes, then a
// checksum of all that comes before it.
constexpr std::array<std::uint8_t, 8> kMagic = {'t', 'a', 'v', 'r', 'i', 'k', 'u', 'n'};
constexpr std::uint32_t kJournalVersion = 2;
constexpr std::size_t kVersionAt = 8;
constexpr std::size_t kRangeCountAt = 12;
constexpr std::size_t kDataSizeAt = 16;
constexpr std::size_t kCatalogueSizeAt = 24;
constexpr std::size_t kJournalSizeAt = 32;
constexpr std::size_t kDataVolumeAt = 40;
constexpr std::size_t kDataIndexAt = 48;
constexpr std::size_t kCatalogueVolumeAt = 56;
constexpr std::size_t kCatalogueIndexAt = 64;
constexpr std::size_t kHeaderSize = 72;
constexpr std::size_t kRangeFileAt = 0;
constexpr std::size_t kRangePositionAt = 8;
constexpr std::size_t kRangeLengthAt = 16;
constexpr std::size_t kRangeHeaderSize = 24;
// After a range's header its old bytes, then a checksum of the old and of the new
// bytes of each of its pieces: stretches that end on the file's multiples of a
// page, as a write stopped by a kill leaves each one old or new.
constexpr std::uint64_t kPieceSize = kJournalPieceSize;
constexpr std::size_t kPieceSumsSize = 16;

std::uint64_t piece_count(std::uint64_t position, std::uint64_t length) {
  if (length == 0) return 0;
  return (position + length - 1) / kPieceSize - position / kPieceSize + 1;
}

constexpr std::size_t kChecksumSize = 8;

// Bytes are copied in pieces of this size, in and out of the journal.
constexpr std::size_t kCopyPiece = 1 << 20;

// A 64-bit multiply-and-shift hash of the bytes, taken eight at a time as
// little-endian words (a last partial word padded with zeros), however the bytes
// are split between calls: enough to tell a journal cut short or damaged on the
// disk, and bytes of a range changed since, at a fraction of a byte-wise hash's
// cost over a track's megabytes.
class Checksum {
 public:
  void add(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    while (pending_size_ > 0 && pending_size_ < kWord && at < bytes.size()) pending_[pending_size_++] = bytes[at++];
    if (pending_size_ == kWord) {
      mix(read_u64le(pending_.data()));
      pending_size_ = 0;
    }
    for (; bytes.size() - at >= kWord; at += kWord) mix(read_u64le(bytes.data() + at));
    while (at < bytes.size()) pending_[pending_size_++] = bytes[at++];
    length_ += bytes.size();
  }
  std::uint64_t value() const {
    Checksum last = *this;
    std::fill(last.pending_.begin() + static_cast<std::ptrdiff_t>(last.pending_size_), last.pending_.end(), 0);
    if (last.pending_size_ > 0) last.mix(read_u64le(last.pending_.data()));
    last.mix(length_);
    return last.value_;
  }

 private:
  static constexpr std::size_t kWord = 8;
  void mix(std::uint64_t word) {
    constexpr std::uint64_t kPrime = 0x100000001B3;
    constexpr unsigned kFold = 29;
    value_ = (value_ ^ word) * kPrime;
    value_ ^= value_ >> kFold;
  }
  std::uint64_t value_ = 0xCBF29CE484222325;
  std::uint64_t length_ = 0;
  std::array<std::uint8_t, kWord> pending_{};
  std::size_t pending_size_ = 0;
};

std::string folder_of(const std::string& path) { return path.substr(0, platform::folder_part_length(path)); }

std::int64_t size_of(std::FILE* file) { return file ? platform::file_size(file) : -1; }

bool read_exactly(std::FILE* file, std::uint64_t position, std::span<std::uint8_t> into) {
  return platform::seek_to(file, position) && std::fread(into.data(), 1, into.size(), file) == into.size();
}

// Reads a range of a file once, in copies of up to the buffer's size that end on
// piece boundaries, and hands over each piece with its position: each_piece(at,
// bytes) returns false to stop. For a range's old bytes, each copy whole first:
// each_copy(bytes).
template <typename EachCopy, typename EachPiece>
bool read_by_pieces(std::FILE* file, std::uint64_t position, std::uint64_t length, std::span<std::uint8_t> buffer,
                    EachCopy&& each_copy, EachPiece&& each_piece) {
  const std::uint64_t end = position + length;
  for (std::uint64_t at = position; at < end;) {
    const std::uint64_t copy_end = std::min(end, (at + buffer.size()) / kPieceSize * kPieceSize);
    const std::span<std::uint8_t> copy = buffer.first(static_cast<std::size_t>(copy_end - at));
    if (!read_exactly(file, at, copy) || !each_copy(std::span<const std::uint8_t>(copy))) return false;
    for (std::uint64_t from = at; from < copy_end;) {
      const std::uint64_t to = std::min(copy_end, (from / kPieceSize + 1) * kPieceSize);
      if (!each_piece(from, copy.subspan(static_cast<std::size_t>(from - at), static_cast<std::size_t>(to - from)))) {
        return false;
      }
      from = to;
    }
    at = copy_end;
  }
  return true;
}

std::uint64_t checksum_of(std::span<const std::uint8_t> bytes) {
  Checksum checksum;
  checksum.add(bytes);
  return checksum.value();
}

void put_identity(std::uint8_t* header, std::size_t volume_at, std::size_t index_at, std::FILE* file) {
  platform::FileIdentity identity;
  if (file != nullptr && platform::file_identity(file, identity)) {
    write_u64le(header + volume_at, identity.volume);
    write_u64le(header + index_at, identity.index);
  }
}

bool same_identity(const std::uint8_t* header, std::size_t volume_at, std::size_t index_at, std::FILE* file) {
  platform::FileIdentity identity;
  return file != nullptr && platform::file_identity(file, identity) &&
         read_u64le(header + volume_at) == identity.volume && read_u64le(header + index_at) == identity.index;
}

// Writes the journal's bytes into the open temporary file.
bool write_contents(AtomicOutput& output, const GameFileHandles& files, std::span<const SavedRange> ranges,
                    std::span<std::uint8_t> piece) {
  Checksum checksum;
  const auto put = [&](std::span<const std::uint8_t> bytes) {
    checksum.add(bytes);
    return output.write(bytes);
  };
  std::uint64_t total = kHeaderSize + kChecksumSize;
  for (const SavedRange& range : ranges) {
    total +=
        kRangeHeaderSize + piece_count(range.position, range.planned.size()) * kPieceSumsSize + range.planned.size();
  }
  std::array<std::uint8_t, kHeaderSize> header{};
  std::copy(kMagic.begin(), kMagic.end(), header.begin());
  write_u32le(header.data() + kVersionAt, kJournalVersion);
  write_u32le(header.data() + kRangeCountAt, static_cast<std::uint32_t>(ranges.size()));
  write_u64le(header.data() + kDataSizeAt, static_cast<std::uint64_t>(size_of(files.data)));
  write_u64le(header.data() + kCatalogueSizeAt, static_cast<std::uint64_t>(size_of(files.catalogue)));
  write_u64le(header.data() + kJournalSizeAt, total);
  put_identity(header.data(), kDataVolumeAt, kDataIndexAt, files.data);
  put_identity(header.data(), kCatalogueVolumeAt, kCatalogueIndexAt, files.catalogue);
  if (!put(header)) return false;
  for (const SavedRange& range : ranges) {
    std::FILE* file = files.of(range.file);
    const std::uint64_t length = range.planned.size();
    std::array<std::uint8_t, kRangeHeaderSize> range_header{};
    range_header[kRangeFileAt] = static_cast<std::uint8_t>(range.file);
    write_u64le(range_header.data() + kRangePositionAt, range.position);
    write_u64le(range_header.data() + kRangeLengthAt, length);
    if (!put(range_header)) return false;
    // The old bytes read once, each piece's checksums taken on the way.
    std::vector<std::uint8_t> sums(piece_count(range.position, length) * kPieceSumsSize);
    std::size_t next_sum = 0;
    const bool copied = read_by_pieces(
        file, range.position, length, piece, put, [&](std::uint64_t at, std::span<const std::uint8_t> old_bytes) {
          const auto planned = range.planned.subspan(static_cast<std::size_t>(at - range.position), old_bytes.size());
          write_u64le(sums.data() + next_sum, checksum_of(old_bytes));
          write_u64le(sums.data() + next_sum + 8, checksum_of(planned));
          next_sum += kPieceSumsSize;
          return true;
        });
    if (!copied || !put(sums)) return false;
  }
  std::array<std::uint8_t, kChecksumSize> sum{};
  write_u64le(sum.data(), checksum.value());
  return output.write(sum);
}

std::unique_ptr<std::uint8_t[]> copy_piece() {
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[kCopyPiece]);
}

JournalReport broken(std::string problem) { return {JournalCheck::Broken, std::move(problem)}; }
JournalReport foreign(std::string problem) { return {JournalCheck::Foreign, std::move(problem)}; }

// A range as the journal holds it: where it goes, and where its old bytes lie in
// the journal.
struct JournalRange {
  GameFile file = GameFile::Data;
  std::uint64_t position = 0;
  std::uint64_t length = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> sums;  // each piece's old and new
  std::uint64_t at = 0;
};

// Reads the journal through once: whole, its checksum right, made for these files
// as they are (their identities and sizes), every range inside them.
JournalReport check_journal(std::FILE* journal, const GameFileHandles& files, std::span<std::uint8_t> piece,
                            std::vector<JournalRange>& ranges) {
  const std::int64_t journal_size = platform::file_size(journal);
  std::array<std::uint8_t, kHeaderSize> header{};
  if (journal_size < 0) return {JournalCheck::CantRead, {}};
  if (static_cast<std::uint64_t>(journal_size) < kHeaderSize + kChecksumSize || !read_exactly(journal, 0, header) ||
      !std::equal(kMagic.begin(), kMagic.end(), header.begin()) ||
      read_u32le(header.data() + kVersionAt) != kJournalVersion) {
    return broken("not an undo journal of this tool");
  }
  if (read_u64le(header.data() + kJournalSizeAt) != static_cast<std::uint64_t>(journal_size)) {
    return broken("cut short");
  }
  Checksum checksum;
  checksum.add(header);
  const std::uint32_t count = read_u32le(header.data() + kRangeCountAt);
  const std::uint64_t end = static_cast<std::uint64_t>(journal_size) - kChecksumSize;
  std::uint64_t at = kHeaderSize;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::array<std::uint8_t, kRangeHeaderSize> range_header{};
    if (end - at < kRangeHeaderSize || !read_exactly(journal, at, range_header)) return broken("cut short");
    checksum.add(range_header);
    at += kRangeHeaderSize;
    JournalRange range;
    const std::uint8_t file = range_header[kRangeFileAt];
    range.position = read_u64le(range_header.data() + kRangePositionAt);
    range.length = read_u64le(range_header.data() + kRangeLengthAt);
    if (file > static_cast<std::uint8_t>(GameFile::Catalogue) || range.length > end - at) return broken("damaged");
    const std::uint64_t pieces = piece_count(range.position, range.length);
    if (pieces > (end - at - range.length) / kPieceSumsSize) return broken("damaged");
    range.at = at;
    range.file = static_cast<GameFile>(file);
    for (std::uint64_t done = 0; done < range.length;) {
      const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), range.length - done));
      if (!read_exactly(journal, at + done, piece.first(length))) return {JournalCheck::CantRead, {}};
      checksum.add(piece.first(length));
      done += length;
    }
    at += range.length;
    std::vector<std::uint8_t> sums(static_cast<std::size_t>(pieces * kPieceSumsSize));
    if (!read_exactly(journal, at, sums)) return {JournalCheck::CantRead, {}};
    checksum.add(sums);
    for (std::size_t p = 0; p < sums.size(); p += kPieceSumsSize) {
      range.sums.emplace_back(read_u64le(sums.data() + p), read_u64le(sums.data() + p + 8));
    }
    at += sums.size();
    ranges.push_back(range);
  }
  std::array<std::uint8_t, kChecksumSize> sum{};
  if (at != end || !read_exactly(journal, end, sum)) return broken("damaged");
  if (read_u64le(sum.data()) != checksum.value()) return broken("its checksum is wrong");
  // A journal copied beside another copy of the game, or found through another
  // path to other files, is not theirs.
  if (!same_identity(header.data(), kDataVolumeAt, kDataIndexAt, files.data) ||
      !same_identity(header.data(), kCatalogueVolumeAt, kCatalogueIndexAt, files.catalogue)) {
    return foreign("made for other files");
  }
  if (read_u64le(header.data() + kDataSizeAt) != static_cast<std::uint64_t>(size_of(files.data)) ||
      read_u64le(header.data() + kCatalogueSizeAt) != static_cast<std::uint64_t>(size_of(files.catalogue))) {
    return foreign("made for files of other sizes");
  }
  for (const JournalRange& range : ranges) {
    const std::uint64_t file_size = static_cast<std::uint64_t>(size_of(files.of(range.file)));
    if (range.position > file_size || range.length > file_size - range.position) return broken("damaged");
  }
  return {};
}

// Each range must hold the bytes the replace found there or those it planned:
// anything else was written since, and is not overwritten.
JournalReport check_ranges(const GameFileHandles& files, std::span<const JournalRange> ranges,
                           std::span<std::uint8_t> piece) {
  for (const JournalRange& range : ranges) {
    std::size_t i = 0;
    bool changed = false;
    const bool read = read_by_pieces(
        files.of(range.file), range.position, range.length, piece, [](std::span<const std::uint8_t>) { return true; },
        [&](std::uint64_t, std::span<const std::uint8_t> bytes) {
          const std::uint64_t sum = checksum_of(bytes);
          changed = i >= range.sums.size() || (sum != range.sums[i].first && sum != range.sums[i].second);
          ++i;
          return !changed;
        });
    if (changed) return foreign("the game's files were changed since");
    if (!read) return {JournalCheck::CantRead, {}};
  }
  return {};
}

// The part of a temporary name before its process number.
std::string temporary_prefix(const std::string& path) {
  const std::string example = temporary_path_for(path, 0, 0);
  return example.substr(0, example.size() - std::string("0-0.part").size());
}

// "<process>-<number>.part": the process number, or 0 for another name.
unsigned long temporary_process(std::string_view rest) {
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || !rest.ends_with(".part")) return 0;
  const std::string_view process = rest.substr(0, dash);
  const std::string_view number = rest.substr(dash + 1, rest.size() - dash - 1 - std::string_view(".part").size());
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.size() < 10 && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digits(process) || !digits(number)) return 0;
  return std::stoul(std::string(process));
}

}  // namespace

bool write_in_pieces(std::FILE* file, std::uint64_t position, std::span<const std::uint8_t> bytes) {
  const std::size_t first = static_cast<std::size_t>(
      std::min<std::uint64_t>(bytes.size(), (kPieceSize - position % kPieceSize) % kPieceSize));
  return platform::write_at(file, position, bytes.first(first)) &&
         platform::write_at(file, position + first, bytes.subspan(first));
}

std::string undo_journal_path(const std::string& data_file_path) {
  std::string resolved;
  if (!platform::resolved_path(data_file_path, resolved)) resolved = data_file_path;
  return resolved + kUndoJournalSuffix;
}

bool write_undo_journal(const std::string& path, const GameFileHandles& files, std::span<const SavedRange> ranges) {
  const std::unique_ptr<std::uint8_t[]> piece = copy_piece();
  if (!piece) return false;
  TemporaryNumbers numbers;
  AtomicOutput output;
  if (!output.create(path, numbers)) return false;
  if (!write_contents(output, files, ranges, std::span<std::uint8_t>(piece.get(), kCopyPiece)) ||
      !platform::sync_file(output.file())) {
    output.abandon();
    return false;
  }
  if (!output.commit()) return false;
  // Not known to be on the disk: no journal rather than one that might be lost.
  if (!platform::sync_folder(folder_of(path))) {
    platform::remove_file(path);
    return false;
  }
  return true;
}

JournalReport restore_undo_journal(const std::string& path, const GameFileHandles& files, bool& restored) {
  restored = false;
  platform::FileHandle journal = platform::open_for_reading(path);
  const std::unique_ptr<std::uint8_t[]> piece = copy_piece();
  if (!journal || !piece) return {JournalCheck::CantRead, {}};
  const std::span<std::uint8_t> buffer(piece.get(), kCopyPiece);
  std::vector<JournalRange> ranges;
  JournalReport report = check_journal(journal.get(), files, buffer, ranges);
  if (report.check == JournalCheck::Sound) report = check_ranges(files, ranges, buffer);
  if (report.check != JournalCheck::Sound) return report;
  // Written back in copies that end on piece boundaries, so that a kill while
  // restoring leaves every piece old or new for the next run.
  for (const JournalRange& range : ranges) {
    const std::uint64_t end = range.position + range.length;
    for (std::uint64_t at = range.position; at < end;) {
      const std::uint64_t copy_end = std::min(end, (at + buffer.size()) / kPieceSize * kPieceSize);
      const std::span<std::uint8_t> copy = buffer.first(static_cast<std::size_t>(copy_end - at));
      if (!read_exactly(journal.get(), range.at + (at - range.position), copy) ||
          !write_in_pieces(files.of(range.file), at, copy)) {
        return report;
      }
      at = copy_end;
    }
  }
  if (!platform::sync_file(files.data) || !platform::sync_file(files.catalogue)) return report;
  journal.reset();  // Windows removes no open file
  restored = remove_undo_journal(path);
  return report;
}

bool remove_undo_journal(const std::string& path) {
  platform::remove_file(path);
  return platform::path_kind(path) == platform::PathKind::Nothing && platform::sync_folder(folder_of(path));
}

std::vector<std::string> remove_stale_journal_temporaries(const std::string& path) {
  const std::string folder = folder_of(path);
  const std::string prefix = temporary_prefix(path).substr(folder.size());
  std::vector<std::string> removed;
  for (const std::string& name : platform::names_in_folder(folder)) {
    if (!name.starts_with(prefix)) continue;
    const unsigned long process = temporary_process(std::string_view(name).substr(prefix.size()));
    if (process == 0 || process == platform::process_number() || platform::process_is_running(process)) continue;
    const std::string stale = folder + name;
    if (platform::path_kind(stale) != platform::PathKind::File) continue;
    platform::remove_file(stale);
    if (platform::path_kind(stale) == platform::PathKind::Nothing) removed.push_back(stale);
  }
  return removed;
}

}  // namespace tavrik
