#include <windows.h>

#include <array>
#include <atomic>
#include <cstdio>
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
std::atomic<bool> g_holding{false};
std::atomic<int> g_noted{0};

// The status a console's Ctrl-C gives a process it ends (STATUS_CONTROL_C_EXIT).
constexpr UINT kInterruptedStatus = 0xC000013A;

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      if (g_holding) {
        int none = 0;
        g_noted.compare_exchange_strong(none, static_cast<int>(event) + 1);
        // A closing console ends the process once the handler returns: it waits for
        // the run to put the files back and end itself (the system allows seconds).
        if (event == CTRL_CLOSE_EVENT) Sleep(INFINITE);
        return TRUE;
      }
      remove_interrupted_output();
      // Not handled: the system's own handler ends the process, as it would have.
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

void remove_output_on_interrupt() { SetConsoleCtrlHandler(on_console_event, TRUE); }

void fail_writes_past_size_limit() {}

void hold_interrupts() { g_holding = true; }

int interrupt_noted() { return g_noted; }

void release_interrupts() {
  g_holding = false;
  if (g_noted != 0) end_as_interrupted(g_noted);
}

void end_as_interrupted(int) {
  std::fflush(stdout);
  std::fflush(stderr);
  remove_interrupted_output();
  ExitProcess(kInterruptedStatus);
}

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
