#include "cli/format_grouped.h"

#include <array>

namespace tavrik {

const char* format_grouped(std::int64_t value) {
  // "-9,223,372,036,854,775,808" is the longest text: 26 characters and the NUL.
  static std::array<char, 32> result;

  // The negation is taken on the unsigned value so that the most negative value
  // is handled like any other.
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) magnitude = ~magnitude + 1;

  std::array<char, 32> reversed;
  std::size_t length = 0;
  int digits = 0;
  do {
    if (digits > 0 && digits % 3 == 0) reversed[length++] = ',';
    reversed[length++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
    ++digits;
  } while (magnitude != 0);

  std::size_t out = 0;
  if (value < 0) result[out++] = '-';
  while (length > 0) result[out++] = reversed[--length];
  result[out] = '\0';
  return result.data();
}

}  // namespace tavrik
