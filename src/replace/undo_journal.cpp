#include "replace/undo_journal.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <vector>

#include "output/atomic_output.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "util/little_endian.h"

namespace tavrik {
namespace {

// The journal: a header, then each range's header and its bytes, then a checksum of
// all that comes before it.
constexpr std::array<std::uint8_t, 8> kMagic = {'t', 'a', 'v', 'r', 'i', 'k', 'u', 'n'};
constexpr std::uint32_t kJournalVersion = 1;
constexpr std::size_t kVersionAt = 8;
constexpr std::size_t kRangeCountAt = 12;
constexpr std::size_t kDataSizeAt = 16;
constexpr std::size_t kCatalogueSizeAt = 24;
constexpr std::size_t kJournalSizeAt = 32;
constexpr std::size_t kHeaderSize = 40;
constexpr std::size_t kRangeFileAt = 0;
constexpr std::size_t kRangePositionAt = 8;
constexpr std::size_t kRangeLengthAt = 16;
constexpr std::size_t kRangeHeaderSize = 24;
constexpr std::size_t kChecksumSize = 8;

// Bytes are copied in pieces of this size, in and out of the journal.
constexpr std::size_t kCopyPiece = 1 << 20;

// FNV-1a over 64 bits: enough to tell a journal cut short or damaged on the disk.
class Checksum {
 public:
  void add(std::span<const std::uint8_t> bytes) {
    constexpr std::uint64_t kPrime = 0x100000001B3;
    for (const std::uint8_t byte : bytes) value_ = (value_ ^ byte) * kPrime;
  }
  std::uint64_t value() const { return value_; }

 private:
  std::uint64_t value_ = 0xCBF29CE484222325;
};

std::string folder_of(const std::string& path) { return path.substr(0, platform::folder_part_length(path)); }

std::int64_t size_of(std::FILE* file) { return file ? platform::file_size(file) : -1; }

bool read_exactly(std::FILE* file, std::uint64_t position, std::span<std::uint8_t> into) {
  return platform::seek_to(file, position) && std::fread(into.data(), 1, into.size(), file) == into.size();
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
  for (const SavedRange& range : ranges) total += kRangeHeaderSize + range.length;
  std::array<std::uint8_t, kHeaderSize> header{};
  std::copy(kMagic.begin(), kMagic.end(), header.begin());
  write_u32le(header.data() + kVersionAt, kJournalVersion);
  write_u32le(header.data() + kRangeCountAt, static_cast<std::uint32_t>(ranges.size()));
  write_u64le(header.data() + kDataSizeAt, static_cast<std::uint64_t>(size_of(files.data)));
  write_u64le(header.data() + kCatalogueSizeAt, static_cast<std::uint64_t>(size_of(files.catalogue)));
  write_u64le(header.data() + kJournalSizeAt, total);
  if (!put(header)) return false;
  for (const SavedRange& range : ranges) {
    std::array<std::uint8_t, kRangeHeaderSize> range_header{};
    range_header[kRangeFileAt] = static_cast<std::uint8_t>(range.file);
    write_u64le(range_header.data() + kRangePositionAt, range.position);
    write_u64le(range_header.data() + kRangeLengthAt, range.length);
    if (!put(range_header)) return false;
    for (std::uint64_t done = 0; done < range.length;) {
      const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), range.length - done));
      if (!read_exactly(files.of(range.file), range.position + done, piece.first(length))) return false;
      if (!put(piece.first(length))) return false;
      done += length;
    }
  }
  std::array<std::uint8_t, kChecksumSize> sum{};
  write_u64le(sum.data(), checksum.value());
  return output.write(sum);
}

std::unique_ptr<std::uint8_t[]> copy_piece() {
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[kCopyPiece]);
}

JournalReport broken(std::string problem) { return {JournalCheck::Broken, std::move(problem)}; }

// Reads the journal through once: whole, its checksum right, every range inside
// files of the sizes it was made for.
JournalReport check_journal(std::FILE* journal, const GameFileHandles& files, std::span<std::uint8_t> piece,
                            std::vector<SavedRange>& ranges) {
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
  if (read_u64le(header.data() + kDataSizeAt) != static_cast<std::uint64_t>(size_of(files.data)) ||
      read_u64le(header.data() + kCatalogueSizeAt) != static_cast<std::uint64_t>(size_of(files.catalogue))) {
    return broken("made for files of other sizes");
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
    SavedRange range;
    const std::uint8_t file = range_header[kRangeFileAt];
    range.position = read_u64le(range_header.data() + kRangePositionAt);
    range.length = read_u64le(range_header.data() + kRangeLengthAt);
    if (file > static_cast<std::uint8_t>(GameFile::Catalogue) || range.length > end - at) return broken("damaged");
    range.file = static_cast<GameFile>(file);
    const std::uint64_t file_size = static_cast<std::uint64_t>(size_of(files.of(range.file)));
    if (range.position > file_size || range.length > file_size - range.position) return broken("damaged");
    for (std::uint64_t done = 0; done < range.length;) {
      const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), range.length - done));
      if (!read_exactly(journal, at + done, piece.first(length))) return {JournalCheck::CantRead, {}};
      checksum.add(piece.first(length));
      done += length;
    }
    at += range.length;
    ranges.push_back(range);
  }
  std::array<std::uint8_t, kChecksumSize> sum{};
  if (at != end || !read_exactly(journal, end, sum)) return broken("damaged");
  if (read_u64le(sum.data()) != checksum.value()) return broken("its checksum is wrong");
  return {};
}

}  // namespace

std::string undo_journal_path(const std::string& data_file_path) { return data_file_path + kUndoJournalSuffix; }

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
  std::vector<SavedRange> ranges;
  const JournalReport report = check_journal(journal.get(), files, buffer, ranges);
  if (report.check != JournalCheck::Sound) return report;
  std::uint64_t at = kHeaderSize;
  for (const SavedRange& range : ranges) {
    at += kRangeHeaderSize;
    for (std::uint64_t done = 0; done < range.length;) {
      const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), range.length - done));
      if (!read_exactly(journal.get(), at + done, buffer.first(length)) ||
          !platform::write_at(files.of(range.file), range.position + done, buffer.first(length))) {
        return report;
      }
      done += length;
    }
    at += range.length;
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

}  // namespace tavrik
