// Tags, paths and characters from files anyone may write, as the console
// and messages show them: printed raw, a control byte could clear the
// terminal or a line end forge a whole result line in a log.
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

// The text with every byte below 0x20 and 0x7f written as \xHH. Other
// bytes, a backslash included, stay as they are: a tag that prints safely
// today prints the same on the console.
std::string Printable(const std::string& text);

// The text with every byte that does not belong to a well-formed UTF-8
// character (a stray continuation byte, a cut or overlong sequence, a
// surrogate, a code point past U+10FFFF) replaced by replacement. Tags are
// bytes to the configuration, but cairo refuses text that is not UTF-8, a
// page must be UTF-8 to be read as one, and a file name should survive a
// copy to a system that keeps names in UTF-8.
std::string ValidUtf8(const std::string& text, const std::string& replacement);
// U+FFFD, what a reader shows for a byte that is not text.
inline constexpr const char* kReplacementCharacter = "\xef\xbf\xbd";
