#pragma once

namespace tavrik {

// Called for each write unit that reached the output (about every mebibyte), on
// the writing thread: the walk prints a dot.
using Progress = void (*)();

}  // namespace tavrik
