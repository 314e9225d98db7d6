#pragma once

#include <functional>
#include <string>

#include "platform/file_io.h"

namespace tavrik::platform {

// On SIGINT, SIGTERM and SIGHUP (Ctrl-C, Ctrl-Break and closing the console on
// Windows) the file being written is removed, and the process then ends as the
// signal would have ended it. Call once, before any output is created.
void remove_output_on_interrupt();

// While a game's files are changed in place an interrupt must not end the process
// in the middle: from hold_interrupts() on, an interrupt is only noted, and the run
// looks at interrupt_noted() (the signal, 0 for none) where it can stop, puts the
// files back, and ends with end_as_interrupted(). release_interrupts() goes back to
// ending at once, and ends the process now if one was noted meanwhile.
void hold_interrupts();
int interrupt_noted();
void release_interrupts();

// Ends the process as the noted interrupt would have ended it, the console flushed.
[[noreturn]] void end_as_interrupted(int interrupt);

// A write past a file size limit (ulimit -f) fails as any other failed write
// instead of ending the process: SIGXFSZ is ignored. Nothing to do on Windows.
void fail_writes_past_size_limit();

// Creates a new file as create_new_file() does and names it for the handler, with
// no interrupt between the two: the handler removes only what this run created,
// never a file that already held the name (a killed run's leftover), and never
// misses one it created.
FileHandle create_removed_on_interrupt(const std::string& path, bool& name_taken);

// Runs `start`, which starts threads, with the interrupts held back: the threads
// inherit that and never take one, so that the handler runs only on the thread
// that names the files, which holds it back while it does (POSIX). On Windows the
// handler has a thread of its own and waits for a name being changed.
void start_threads_without_interrupts(const std::function<void()>& start);

// Names the file the handler removes: a file being written that must not outlive
// an interrupted run. The path is copied where the handler can read it without
// allocating; a path too long to copy is not removed.
void set_interrupted_output(const std::string& path);

// The file is finished or gone: the handler leaves it alone.
void clear_interrupted_output();

// What the handler does before the process ends: removes the named file, if any.
// Safe to call from a signal handler.
void remove_interrupted_output();

}  // namespace tavrik::platform
