/*
 * Makes untrusted bytes fit to show or store: Printable escapes control bytes, and ValidUtf8 walks
 * the text character by character, copying what Utf8CharacterAt accepts and replacing the rest.
 */
#include "core/printable.h"

std::string Printable(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (const char ch : text) {
    const unsigned char byte = static_cast<unsigned char>(ch);
    // The unsigned copy matters: where char is signed, bytes from 0x80 up would be negative and
    // pass as below 0x20. Byte 0x1b becomes \x1b, from 1 and 11.
    if (byte < 0x20 || byte == 0x7f) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    } else {
      shown += ch;
    }
  }
  return shown;
}

namespace {

// The bytes of the well-formed character that begins at text[at], 0 when
// none does.
std::size_t Utf8CharacterAt(const std::string& text, std::size_t at) {
  // The caller must keep at below text.size(); the lead byte is read unchecked.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xbf;  // the range of the byte after the lead
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // overlong below
    if (lead == 0xed) high = 0x9f;  // surrogates above
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;   // overlong below
    if (lead == 0xf4) high = 0x8f;  // past U+10FFFF above
  } else {
    // Continuation bytes, 0xc0 and 0xc1 (always overlong) and leads above 0xf4.
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string ValidUtf8(const std::string& text, const std::string& replacement) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8CharacterAt(text, at);
    if (length == 0) {
      out += replacement;
      // Skips one byte only, so a good character after a cut one survives: e2 82 41 gives two
      // replacements, then "A".
      ++at;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}
