#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <limits>

#include "platform/file_io.h"
#include "platform/wide_text_windows.h"

namespace tavrik::platform {

FileHandle open_for_reading(const std::string& path) { return FileHandle(_wfopen(system_path(path).c_str(), L"rb")); }

FileHandle open_for_updating(const std::string& path) { return FileHandle(_wfopen(system_path(path).c_str(), L"r+b")); }

bool sync_file(std::FILE* file) {
  if (std::fflush(file) != 0) return false;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
}

bool sync_folder(const std::string&) { return true; }

// Shared for deletion, so that the console handler can remove the file while it is
// still open for writing.
FileHandle create_new_file(const std::string& path, bool& name_taken) {
  const HANDLE handle = CreateFileW(system_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  name_taken =
      handle == INVALID_HANDLE_VALUE && (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS);
  if (handle == INVALID_HANDLE_VALUE) return FileHandle();
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
  if (descriptor < 0) {
    CloseHandle(handle);
    return FileHandle();
  }
  FileHandle file(_fdopen(descriptor, "wb"));
  if (!file) _close(descriptor);
  return file;
}

bool replace_file(const std::string& from, const std::string& to) {
  return MoveFileExW(system_path(from).c_str(), system_path(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool make_folder(const std::string& path) { return CreateDirectoryW(system_path(path).c_str(), nullptr) != 0; }

PathKind path_kind(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(system_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Nothing;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Folder;
  return (attributes & FILE_ATTRIBUTE_READONLY) ? PathKind::ReadOnlyFile : PathKind::File;
}

namespace {

constexpr unsigned kHighWordShift = 32;

bool identity_of(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &information) == 0) return false;
  identity.volume = information.dwVolumeSerialNumber;
  identity.index = (std::uint64_t{information.nFileIndexHigh} << kHighWordShift) | information.nFileIndexLow;
  return true;
}

}  // namespace

bool identity_at(const std::string& path, FileIdentity& identity) {
  const HANDLE at_path =
      CreateFileW(system_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  const bool known = identity_of(at_path, identity);
  if (at_path != INVALID_HANDLE_VALUE) CloseHandle(at_path);
  return known;
}

bool is_same_file(const std::string& path, std::FILE* open_file) {
  FileIdentity at_path;
  FileIdentity open;
  return identity_at(path, at_path) &&
         identity_of(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(open_file))), open) && at_path == open;
}

bool are_same_file(std::FILE* one, std::FILE* other) {
  FileIdentity first;
  FileIdentity second;
  return identity_of(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(one))), first) &&
         identity_of(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(other))), second) && first == second;
}

unsigned long process_number() { return GetCurrentProcessId(); }

void remove_file(const std::string& path) { DeleteFileW(system_path(path).c_str()); }

bool seek_to(std::FILE* file, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<__int64>::max())) return false;
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

bool seek_to_end(std::FILE* file) { return _fseeki64(file, 0, SEEK_END) == 0; }

std::int64_t file_size(std::FILE* file) { return static_cast<std::int64_t>(_filelengthi64(_fileno(file))); }

std::int64_t tell_position(std::FILE* file) { return static_cast<std::int64_t>(_ftelli64(file)); }

}  // namespace tavrik::platform
