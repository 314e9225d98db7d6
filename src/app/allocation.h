#pragma once

namespace tavrik {

// From here on, memory the system refuses ends the process with status 1 and
// "error : can't allocate memory." on the console, never an uncaught exception:
// the file being written goes, a replace's journal stays for the next run to put
// back. Allocations that ask not to throw (new (std::nothrow)) still get a null
// pointer, so that their callers' own answers and fallbacks hold.
void answer_failed_allocations();

}  // namespace tavrik
