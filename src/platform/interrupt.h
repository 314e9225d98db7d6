#pragma once

#include <string>

namespace tavrik::platform {

// On SIGINT, SIGTERM and SIGHUP (Ctrl-C, Ctrl-Break and closing the console on
// Windows) the file being written is removed, and the process then ends as the
// signal would have ended it. Call once, before any output is created.
void remove_output_on_interrupt();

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
