#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>

#include "platform/file_io.h"
#include "platform/paths.h"

namespace tavrik::platform {

// A folder opens as a stream here, but reads nothing: it is refused at once, as
// Windows refuses it.
FileHandle open_for_reading(const std::string& path) {
  FileHandle file(std::fopen(native_path(path).c_str(), "rb"));
  struct stat status;
  if (file && (fstat(fileno(file.get()), &status) != 0 || S_ISDIR(status.st_mode))) file.reset();
  return file;
}

FileHandle open_for_updating(const std::string& path) {
  FileHandle file(std::fopen(native_path(path).c_str(), "r+b"));
  struct stat status;
  if (file && (fstat(fileno(file.get()), &status) != 0 || S_ISDIR(status.st_mode))) file.reset();
  return file;
}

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

unsigned long process_number() { return static_cast<unsigned long>(getpid()); }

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
