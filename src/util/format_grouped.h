#pragma once

#include <cstdint>
#include <string>

namespace tavrik {

// The value in decimal with a ',' between groups of three digits ("-1,000",
// "4,294,967,295").
std::string format_grouped(std::int64_t value);

}  // namespace tavrik
