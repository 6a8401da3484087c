// Characters quoted in reasons that reach the console and logs.
#pragma once

#include <cstdio>
#include <string>

// 'q' for a printable character, 0x0d for any other byte: a control byte or
// a lone part of a multi-byte character would garble the line that carries it.
inline std::string Printable(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7f) return std::string("'") + c + "'";
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02x", byte);
  return hex;
}
