#include "output/atomic_output.h"

#include <algorithm>

#include "platform/file_io.h"
#include "platform/interrupt.h"
#include "platform/paths.h"

namespace tavrik {
namespace {

// Long names are cut in the temporary name, which must stay within the system's
// limit for a name however long the final one is.
constexpr std::size_t kNameInTemporary = 64;

// How many temporary names an output tries before it counts as not creatable.
constexpr unsigned kTemporaryAttempts = 100;

bool is_continuation_byte(char c) {
  constexpr unsigned char kContinuationMask = 0xC0;
  constexpr unsigned char kContinuation = 0x80;
  return (static_cast<unsigned char>(c) & kContinuationMask) == kContinuation;
}

}  // namespace

// Unique to the process, so that two runs into one folder never write into one file.
std::string temporary_path_for(const std::string& path, unsigned long process, unsigned number) {
  // Beside the final file as the system sees it: Windows too takes '/' between folders.
  std::size_t folder_length = path.size();
  while (folder_length > 0 && !platform::is_separator(path[folder_length - 1], platform::Separators::Any)) {
    --folder_length;
  }
  std::size_t kept = std::min(kNameInTemporary, path.size() - folder_length);
  // Cut at a character's start, never inside a UTF-8 sequence.
  while (kept > 0 && kept < path.size() - folder_length && is_continuation_byte(path[folder_length + kept])) --kept;
  const std::string name = path.substr(folder_length, kept);
  return path.substr(0, folder_length) + "." + name + "." + std::to_string(process) + "-" + std::to_string(number) +
         ".part";
}

AtomicOutput::~AtomicOutput() { abandon(); }

bool AtomicOutput::create(std::string path, TemporaryNumbers& numbers) {
  path_ = std::move(path);
  numbers_ = &numbers;
  file_ = platform::create_unnamed_file(path_.substr(0, platform::folder_part_length(path_)));
  unnamed_ = file_ != nullptr;
  return unnamed_ || name_temporary(numbers, false);
}

// Creates a new temporary file, or with `unnamed` gives the unnamed one a
// temporary name. A name taken by a file left from a killed run whose process
// number came round again, or planted there, is passed over: that file is never
// opened.
bool AtomicOutput::name_temporary(TemporaryNumbers& numbers, bool unnamed) {
  for (unsigned attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    temporary_ = temporary_path_for(path_, platform::process_number(), numbers.next());
    bool name_taken = false;
    if (unnamed) {
      platform::set_interrupted_output(temporary_);
      if (platform::name_unnamed_file(file_.get(), temporary_)) return true;
      platform::clear_interrupted_output();
      name_taken = platform::path_kind(temporary_) != platform::PathKind::Nothing;
    } else {
      file_ = platform::create_removed_on_interrupt(temporary_, name_taken);
      if (file_) return true;
    }
    if (!name_taken) break;
  }
  temporary_.clear();
  return false;
}

void AtomicOutput::abandon() {
  if (unnamed_ && temporary_.empty()) {
    file_.reset();  // never named: closing it is all
    unnamed_ = false;
    return;
  }
  if (temporary_.empty()) return;
  file_.reset();
  platform::remove_file(temporary_);
  platform::clear_interrupted_output();
  temporary_.clear();
}

bool AtomicOutput::write(std::span<const std::uint8_t> bytes) {
  if (platform::write_bytes(file_.get(), bytes)) return true;
  abandon();
  return false;
}

bool AtomicOutput::seek_to_end() { return platform::seek_to_end(file_.get()); }

// No fsync: the outputs can be made again from the game at any time, and waiting
// for the disk on every file would cost more than the whole extraction. What the
// rename guards against is an interrupted or failed run, not a lost machine.
bool AtomicOutput::commit() {
  // Buffered bytes reach the disk only now, so a full disk may show here first.
  if (unnamed_) {
    if (std::fflush(file_.get()) != 0) {
      abandon();
      return false;
    }
    // A free final name is taken in one step; a file there is replaced by a rename
    // from a temporary name, as a named output is.
    if (platform::name_unnamed_file(file_.get(), path_)) {
      unnamed_ = false;
      if (std::fclose(file_.release()) == 0) return true;
      platform::remove_file(path_);
      return false;
    }
    if (!name_temporary(*numbers_, true)) {
      abandon();
      return false;
    }
    unnamed_ = false;
  }
  const bool flushed = std::fflush(file_.get()) == 0;
  const bool closed = std::fclose(file_.release()) == 0;
  if (flushed && closed && platform::replace_file(temporary_, path_)) {
    platform::clear_interrupted_output();
    temporary_.clear();
    return true;
  }
  abandon();
  return false;
}

}  // namespace tavrik
