#include <signal.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/interrupt.h"
#include "platform/paths.h"

namespace tavrik::platform {
namespace {

constexpr std::size_t kLongestPath = 4'096;

// Read by the handler: only a flag and a buffer that is never reallocated.
std::array<char, kLongestPath + 1> g_interrupted_path{};
volatile std::sig_atomic_t g_has_interrupted_path = 0;
volatile std::sig_atomic_t g_holding = 0;
volatile std::sig_atomic_t g_noted = 0;

constexpr std::initializer_list<int> kInterruptions = {SIGINT, SIGTERM, SIGHUP};

void on_interrupt(int signal_number) {
  if (g_holding != 0) {
    if (g_noted == 0) g_noted = signal_number;
    return;
  }
  remove_interrupted_output();
  // Raised again with the default action, the signal ends the process as it would
  // have, and the shell sees 128 + its number.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Keeps the handler from reading the path while it changes.
class InterruptionsBlocked {
 public:
  InterruptionsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal_number : kInterruptions) sigaddset(&blocked, signal_number);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
  }
  ~InterruptionsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  InterruptionsBlocked(const InterruptionsBlocked&) = delete;
  InterruptionsBlocked& operator=(const InterruptionsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

void remove_output_on_interrupt() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  action.sa_flags = 0;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kInterruptions) {
    struct sigaction previous {};
    // A signal the caller chose to ignore (nohup) stays ignored.
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

void hold_interrupts() { g_holding = 1; }

int interrupt_noted() { return g_noted; }

void release_interrupts() {
  g_holding = 0;
  if (g_noted != 0) end_as_interrupted(g_noted);
}

void end_as_interrupted(int interrupt) {
  std::fflush(stdout);
  std::fflush(stderr);
  remove_interrupted_output();
  signal(interrupt, SIG_DFL);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, interrupt);
  pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
  raise(interrupt);
  _exit(128 + interrupt);  // the signal was ignored after all
}

void start_threads_without_interrupts(const std::function<void()>& start) {
  InterruptionsBlocked blocked;
  start();
}

void fail_writes_past_size_limit() { signal(SIGXFSZ, SIG_IGN); }

FileHandle create_removed_on_interrupt(const std::string& path, bool& name_taken) {
  InterruptionsBlocked blocked;
  FileHandle file = create_new_file(path, name_taken);
  if (file) set_interrupted_output(path);
  return file;
}

void set_interrupted_output(const std::string& path) {
  const std::string native = native_path(path);
  InterruptionsBlocked blocked;
  g_has_interrupted_path = 0;
  if (native.size() > kLongestPath) return;
  std::memcpy(g_interrupted_path.data(), native.c_str(), native.size() + 1);
  g_has_interrupted_path = 1;
}

void clear_interrupted_output() {
  InterruptionsBlocked blocked;
  g_has_interrupted_path = 0;
}

void remove_interrupted_output() {
  if (g_has_interrupted_path != 0) unlink(g_interrupted_path.data());
}

}  // namespace tavrik::platform
