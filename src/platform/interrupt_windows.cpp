#include <windows.h>

#include <array>
#include <atomic>
#include <cstring>

#include "platform/interrupt.h"
#include "platform/wide_text_windows.h"

namespace tavrik::platform {
namespace {

constexpr std::size_t kLongestPath = 32'768;

// The console handler runs on a thread of its own: the path is published through
// an atomic flag and never reallocated. The handler waits while a file is created
// and named, so that it sees both or neither (g_creating), and while the name
// changes (g_naming, taken inside g_creating).
std::array<wchar_t, kLongestPath + 1> g_interrupted_path{};
std::atomic<bool> g_has_interrupted_path{false};
SRWLOCK g_creating = SRWLOCK_INIT;
SRWLOCK g_naming = SRWLOCK_INIT;

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      remove_interrupted_output();
      // Not handled: the system's own handler ends the process, as it would have.
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

void remove_output_on_interrupt() { SetConsoleCtrlHandler(on_console_event, TRUE); }

void fail_writes_past_size_limit() {}

void start_threads_without_interrupts(const std::function<void()>& start) { start(); }

FileHandle create_removed_on_interrupt(const std::string& path, bool& name_taken) {
  AcquireSRWLockExclusive(&g_creating);
  FileHandle file = create_new_file(path, name_taken);
  if (file) set_interrupted_output(path);
  ReleaseSRWLockExclusive(&g_creating);
  return file;
}

void set_interrupted_output(const std::string& path) {
  const std::wstring wide = system_path(path);
  AcquireSRWLockExclusive(&g_naming);
  g_has_interrupted_path = false;
  if (wide.size() <= kLongestPath) {
    std::memcpy(g_interrupted_path.data(), wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    g_has_interrupted_path = true;
  }
  ReleaseSRWLockExclusive(&g_naming);
}

void clear_interrupted_output() {
  AcquireSRWLockExclusive(&g_naming);
  g_has_interrupted_path = false;
  ReleaseSRWLockExclusive(&g_naming);
}

// The file was created shareable for deletion, so it goes even while open.
void remove_interrupted_output() {
  AcquireSRWLockExclusive(&g_creating);
  AcquireSRWLockExclusive(&g_naming);
  if (g_has_interrupted_path) DeleteFileW(g_interrupted_path.data());
  ReleaseSRWLockExclusive(&g_naming);
  ReleaseSRWLockExclusive(&g_creating);
}

}  // namespace tavrik::platform
