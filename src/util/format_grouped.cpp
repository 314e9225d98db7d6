#include "util/format_grouped.h"

#include <array>

namespace tavrik {

std::string format_grouped(std::int64_t value) {
  // The negation is taken on the unsigned value so that the most negative value
  // is handled like any other.
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) magnitude = ~magnitude + 1;

  // "-9,223,372,036,854,775,808" is the longest text: 26 characters.
  std::array<char, 32> reversed;
  std::size_t length = 0;
  int digits = 0;
  do {
    if (digits > 0 && digits % 3 == 0) reversed[length++] = ',';
    reversed[length++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
    ++digits;
  } while (magnitude != 0);

  std::string result;
  if (value < 0) result.push_back('-');
  while (length > 0) result.push_back(reversed[--length]);
  return result;
}

}  // namespace tavrik
