#pragma once

#include <cstdint>

namespace tavrik {

// The value in decimal with a ',' between groups of three digits ("-1,000",
// "4,294,967,295"). The text lives in one shared buffer that the next call overwrites.
const char* format_grouped(std::int64_t value);

}  // namespace tavrik
