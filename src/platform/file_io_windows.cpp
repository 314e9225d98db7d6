#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <limits>

#include "platform/file_io.h"
#include "platform/wide_text_windows.h"

namespace tavrik::platform {

namespace {

// Only a file on a disk is taken: a pipe or a device (CON) could wait for ever.
FileHandle only_disk_file(FileHandle file) {
  if (!file) return file;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file.get())));
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) file.reset();
  return file;
}

}  // namespace

FileHandle open_for_reading(const std::string& path) {
  return only_disk_file(FileHandle(_wfopen(system_path(path).c_str(), L"rb")));
}

FileHandle open_for_updating(const std::string& path) {
  return only_disk_file(FileHandle(_wfopen(system_path(path).c_str(), L"r+b")));
}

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
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::Special;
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

bool file_identity(std::FILE* file, FileIdentity& identity) {
  return identity_of(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))), identity);
}

bool resolved_path(const std::string& path, std::string& resolved) {
  const HANDLE handle =
      CreateFileW(system_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::wstring wide(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, wide.data(), static_cast<DWORD>(wide.size()), FILE_NAME_NORMALIZED);
  if (length >= wide.size()) {
    wide.resize(length + 1);
    length = GetFinalPathNameByHandleW(handle, wide.data(), static_cast<DWORD>(wide.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(handle);
  if (length == 0 || length >= wide.size()) return false;
  wide.resize(length);
  // The system's long-path prefix, which no other path of the tool carries.
  const std::wstring unc = L"\\\\?\\UNC\\";
  const std::wstring local = L"\\\\?\\";
  if (wide.rfind(unc, 0) == 0) {
    wide = L"\\\\" + wide.substr(unc.size());
  } else if (wide.rfind(local, 0) == 0) {
    wide = wide.substr(local.size());
  }
  resolved = utf8_from_utf16(wide);
  return true;
}

unsigned long process_number() { return GetCurrentProcessId(); }

bool process_is_running(unsigned long number) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(number));
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

// A lock over every byte the file may ever hold. Windows enforces it: while one
// run holds the file exclusively, no other handle reads it.
LockOutcome lock_file(std::FILE* file, LockKind kind) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  const auto lock = [handle](DWORD flags) {
    OVERLAPPED at{};
    return LockFileEx(handle, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at) != 0;
  };
  if (lock(kind == LockKind::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0)) return LockOutcome::Taken;
  if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) return LockOutcome::Taken;
  if (kind == LockKind::Shared || !lock(0)) return LockOutcome::HeldByWriter;
  OVERLAPPED at{};
  UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &at);
  return LockOutcome::HeldByReaders;
}

FileHandle create_unnamed_file(const std::string&) { return FileHandle(); }

bool name_unnamed_file(std::FILE*, const std::string&) { return false; }

void remove_file(const std::string& path) { DeleteFileW(system_path(path).c_str()); }

bool seek_to(std::FILE* file, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<__int64>::max())) return false;
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

bool seek_to_end(std::FILE* file) { return _fseeki64(file, 0, SEEK_END) == 0; }

std::int64_t file_size(std::FILE* file) { return static_cast<std::int64_t>(_filelengthi64(_fileno(file))); }

std::int64_t tell_position(std::FILE* file) { return static_cast<std::int64_t>(_ftelli64(file)); }

}  // namespace tavrik::platform
