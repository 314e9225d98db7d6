#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "platform/file_io.h"
#include "platform/paths.h"

namespace tavrik::platform {

namespace {

// Opened without waiting (a FIFO would wait for a writer for ever), and taken only
// when it is a regular file; then the stream reads and writes as any other.
FileHandle open_regular(const std::string& path, int flags, const char* mode) {
  const int descriptor = open(native_path(path).c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return FileHandle();
  struct stat status;
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
      fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(descriptor);
    return FileHandle();
  }
  FileHandle file(fdopen(descriptor, mode));
  if (!file) close(descriptor);
  return file;
}

}  // namespace

FileHandle open_for_reading(const std::string& path) { return open_regular(path, O_RDONLY, "rb"); }

FileHandle open_for_updating(const std::string& path) { return open_regular(path, O_RDWR, "r+b"); }

bool sync_file(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

bool sync_folder(const std::string& folder) {
  const int descriptor = open(native_path(folder.empty() ? "." : folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return false;
  const bool synced = fsync(descriptor) == 0;
  return close(descriptor) == 0 && synced;
}

FileHandle create_new_file(const std::string& path, bool& name_taken) {
  constexpr mode_t kNewFileMode = 0666;  // less the umask, as any new file
  const int descriptor =
      open(native_path(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
  name_taken = descriptor < 0 && errno == EEXIST;
  if (descriptor < 0) return FileHandle();
  FileHandle file(fdopen(descriptor, "wb"));
  if (!file) close(descriptor);
  return file;
}

bool replace_file(const std::string& from, const std::string& to) {
  return std::rename(native_path(from).c_str(), native_path(to).c_str()) == 0;
}

bool make_folder(const std::string& path) {
  constexpr mode_t kNewFolderMode = 0777;  // less the umask, as any new folder
  return mkdir(native_path(path).c_str(), kNewFolderMode) == 0;
}

PathKind path_kind(const std::string& path) {
  struct stat status;
  if (lstat(native_path(path).c_str(), &status) != 0) return PathKind::Nothing;
  if (S_ISDIR(status.st_mode)) return PathKind::Folder;
  if (S_ISLNK(status.st_mode)) return PathKind::Link;
  if (!S_ISREG(status.st_mode)) return PathKind::Special;
  return access(native_path(path).c_str(), W_OK) == 0 ? PathKind::File : PathKind::ReadOnlyFile;
}

namespace {

FileIdentity identity_of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

bool identity_at(const std::string& path, FileIdentity& identity) {
  struct stat status;
  if (lstat(native_path(path).c_str(), &status) != 0) return false;
  identity = identity_of(status);
  return true;
}

bool is_same_file(const std::string& path, std::FILE* open_file) {
  FileIdentity at_path;
  struct stat open;
  if (!identity_at(path, at_path) || fstat(fileno(open_file), &open) != 0) return false;
  return at_path == identity_of(open);
}

bool are_same_file(std::FILE* one, std::FILE* other) {
  struct stat first;
  struct stat second;
  return fstat(fileno(one), &first) == 0 && fstat(fileno(other), &second) == 0 &&
         identity_of(first) == identity_of(second);
}

bool file_identity(std::FILE* file, FileIdentity& identity) {
  struct stat status;
  if (fstat(fileno(file), &status) != 0) return false;
  identity = identity_of(status);
  return true;
}

bool resolved_path(const std::string& path, std::string& resolved) {
  const std::unique_ptr<char, decltype(&std::free)> real(realpath(native_path(path).c_str(), nullptr), &std::free);
  if (!real) return false;
  resolved = real.get();
  return true;
}

unsigned long process_number() { return static_cast<unsigned long>(getpid()); }

bool process_is_running(unsigned long number) {
  if (number == 0 || number > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) return false;
  return kill(static_cast<pid_t>(number), 0) == 0 || errno != ESRCH;
}

// flock() locks the open file, not the process: two runs, or two opens in one run,
// exclude each other alike. A file system that has no locks (some network ones)
// is not locked against anything rather than made unusable.
LockOutcome lock_file(std::FILE* file, LockKind kind) {
  const int descriptor = fileno(file);
  const int operation = (kind == LockKind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  if (flock(descriptor, operation) == 0) return LockOutcome::Taken;
  if (errno != EWOULDBLOCK) return LockOutcome::Taken;
  if (kind == LockKind::Shared) return LockOutcome::HeldByWriter;
  // Readers alone let a shared lock through; it is given back at once.
  if (flock(descriptor, LOCK_SH | LOCK_NB) != 0) return LockOutcome::HeldByWriter;
  flock(descriptor, LOCK_UN);
  return LockOutcome::HeldByReaders;
}

FileHandle create_unnamed_file(const std::string& folder) {
#ifdef O_TMPFILE
  constexpr mode_t kNewFileMode = 0666;  // less the umask, as any new file
  // Without /proc (a bare container) such a file could not be named: none is made.
  if (access("/proc/self/fd", X_OK) != 0) return FileHandle();
  const int descriptor =
      open(native_path(folder.empty() ? "." : folder).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kNewFileMode);
  if (descriptor < 0) return FileHandle();
  FileHandle file(fdopen(descriptor, "w+b"));
  if (!file) close(descriptor);
  return file;
#else
  (void)folder;
  return FileHandle();
#endif
}

bool name_unnamed_file(std::FILE* file, const std::string& path) {
  // The descriptor's entry in /proc names the file for linkat(), which needs no
  // privilege that way.
  const std::string handle = "/proc/self/fd/" + std::to_string(fileno(file));
  return linkat(AT_FDCWD, handle.c_str(), AT_FDCWD, native_path(path).c_str(), AT_SYMLINK_FOLLOW) == 0;
}

void remove_file(const std::string& path) { std::remove(native_path(path).c_str()); }

bool seek_to(std::FILE* file, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool seek_to_end(std::FILE* file) { return fseeko(file, 0, SEEK_END) == 0; }

std::int64_t file_size(std::FILE* file) {
  struct stat status;
  return fstat(fileno(file), &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
}

std::int64_t tell_position(std::FILE* file) { return static_cast<std::int64_t>(ftello(file)); }

}  // namespace tavrik::platform
