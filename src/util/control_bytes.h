#pragma once

namespace tavrik {

// A control byte (below 0x20, and DEL) would drive the terminal of whoever reads a
// name that holds it: names from a disc are shown, refused or checked by this rule.
inline bool is_control_byte(char c) {
  constexpr unsigned char kFirstPrintable = 0x20;
  constexpr unsigned char kDelete = 0x7F;
  const auto byte = static_cast<unsigned char>(c);
  return byte < kFirstPrintable || byte == kDelete;
}

}  // namespace tavrik
