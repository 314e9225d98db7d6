#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace tavrik::platform {

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens an existing regular file for binary reading; null on failure. Anything
// else (a folder, a FIFO, a device) is refused without waiting for it to open.
FileHandle open_for_reading(const std::string& path);

// Opens an existing regular file for reading and for writing in place, never
// making nor cutting it; null on failure, and for anything but a regular file.
FileHandle open_for_updating(const std::string& path);

// Creates a new file for binary writing; null on failure, and when anything is at
// the path already: a file, a folder or a symbolic link, which is never followed
// nor opened. `name_taken` tells that last case apart from the others.
FileHandle create_new_file(const std::string& path, bool& name_taken);

// Puts the file at `from` in the place of `to` in one step, replacing a file or a
// symbolic link there (never what the link points to); true on success.
bool replace_file(const std::string& from, const std::string& to);

// Makes a folder; true on success.
bool make_folder(const std::string& path);

// What stands at a path, not following a symbolic link at its end.
// Special is anything else: a FIFO, a device or a socket, which is never opened.
enum class PathKind { Nothing, Folder, Link, ReadOnlyFile, File, Special };
PathKind path_kind(const std::string& path);

// What tells one file from every other on the machine, whatever path leads to it:
// the device and inode (the volume serial and file index on Windows).
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of what stands at the path, not following a symbolic link at its
// end (folders on the way are followed); false when nothing is there.
bool identity_at(const std::string& path, FileIdentity& identity);

// True when the path, not following a symbolic link at its end, names the same file
// as the open stream.
bool is_same_file(const std::string& path, std::FILE* open_file);

// True when the two open streams are one file, whatever paths opened them.
bool are_same_file(std::FILE* one, std::FILE* other);

// The identity of an open file; false when the system cannot tell it.
bool file_identity(std::FILE* file, FileIdentity& identity);

// The path with every link and "." or ".." resolved, absolute; false when that
// cannot be told (the path as given is then all there is).
bool resolved_path(const std::string& path, std::string& resolved);

// A number that no other process running now has: the process id.
unsigned long process_number();

// True when a process of this number runs on this machine now (or may: when the
// system will not tell, it counts as running).
bool process_is_running(unsigned long number);

// Locks that runs of the tool take on the game's files, never waiting: shared by
// runs that read, exclusive for a run that changes them. A lock ends with the file
// closed (or the process). The outcome tells who holds the file when it is refused.
enum class LockKind { Shared, Exclusive };
enum class LockOutcome { Taken, HeldByWriter, HeldByReaders };
LockOutcome lock_file(std::FILE* file, LockKind kind);

// A new file in the folder with no name yet, which nothing outlives unless it is
// given one (Linux's O_TMPFILE); null where the system or file system has no such
// files, and on Windows.
FileHandle create_unnamed_file(const std::string& folder);

// Gives an unnamed file its name, which must be free; false on failure (the name
// taken, too).
bool name_unnamed_file(std::FILE* file, const std::string& path);

// Removes a file; used to take away an output that could not be finished.
void remove_file(const std::string& path);

// Writes all bytes and flushes them, so that they have reached the file; false on failure.
bool write_bytes(std::FILE* file, std::span<const std::uint8_t> bytes);

// Writes all bytes at a byte offset from the file's start and flushes them; false on failure.
bool write_at(std::FILE* file, std::uint64_t offset, std::span<const std::uint8_t> bytes);

// Flushes the stream and waits until the system has its bytes on the disk, so that
// they outlive a power cut; false on failure.
bool sync_file(std::FILE* file);

// Waits until the folder's entries (a file made, renamed or removed) are on the
// disk; false on failure. Nothing to do on Windows, whose renames are written through.
bool sync_folder(const std::string& folder);

// Positions a stream at a byte offset from its start; true on success.
bool seek_to(std::FILE* file, std::uint64_t offset);

// Positions a stream at its end; true on success.
bool seek_to_end(std::FILE* file);

// The size of the open file in bytes, or -1 when it cannot be told.
std::int64_t file_size(std::FILE* file);

// The stream's position from its start, or -1 when it cannot be told.
std::int64_t tell_position(std::FILE* file);

}  // namespace tavrik::platform
