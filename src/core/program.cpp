#include "core/program.h"

#include <cstdio>
#include <cstring>

namespace {

char* PutCodes(char* out, const std::uint8_t* codes, std::int32_t length) {
  for (std::int32_t i = 0; i < length; ++i) *out++ = kCommandLetters[codes[i]];
  return out;
}

char* PutText(char* out, const char* text) {
  while (*text) *out++ = *text++;
  return out;
}

bool PartFromLetters(const char* name, const std::string& letters, std::size_t capacity, bool paramAllowed,
                     std::uint8_t* part, std::int32_t* length, std::string* reason) {
  if (letters.size() > capacity) {
    if (reason) *reason = std::string("part ") + name + " holds " + std::to_string(letters.size()) +
                          " commands; at most " + std::to_string(capacity) + " fit";
    return false;
  }
  for (std::size_t i = 0; i < letters.size(); ++i) {
    const int code = CodeOfLetter(letters[i]);
    if (code < 0 || (code == kCmdParam && !paramAllowed)) {
      if (reason) *reason = std::string("part ") + name + " holds '" + letters[i] + "', which is not a command" +
                            (paramAllowed ? " (l, r, s or X)" : " (l, r or s)");
      return false;
    }
    part[i] = static_cast<std::uint8_t>(code);
  }
  *length = static_cast<std::int32_t>(letters.size());
  return true;
}

}  // namespace

void CopyProgram(CProgram* to, const CProgram& from) {
  std::memcpy(to->a, from.a, static_cast<std::size_t>(from.lengthA));
  std::memcpy(to->b, from.b, static_cast<std::size_t>(from.lengthB));
  std::memcpy(to->c, from.c, static_cast<std::size_t>(from.lengthC));
  std::memcpy(to->d, from.d, static_cast<std::size_t>(from.lengthD));
  to->lengthA = from.lengthA;
  to->lengthB = from.lengthB;
  to->lengthC = from.lengthC;
  to->lengthD = from.lengthD;
}

bool ProgramFromLetters(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                        CProgram* program, std::string* reason) {
  return PartFromLetters("A", a, kPartCapacity, true, program->a, &program->lengthA, reason) &&
         PartFromLetters("B", b, kPartCapacity, true, program->b, &program->lengthB, reason) &&
         PartFromLetters("C", c, kPartCapacity, false, program->c, &program->lengthC, reason) &&
         PartFromLetters("D", d, 1, false, program->d, &program->lengthD, reason);
}

std::string PartLetters(const std::uint8_t* part, std::int32_t length) {
  std::string letters;
  for (std::int32_t i = 0; i < length; ++i) letters += kCommandLetters[part[i]];
  return letters;
}

void FormatProgramLines(const CProgram& k, CProgramLines* lines) {
  char* out = PutText(lines->body, "p(X):");
  out = PutCodes(out, k.a, k.lengthA);
  out = PutText(out, "p(");
  out = PutCodes(out, k.b, k.lengthB);
  std::sprintf(out, ")\t(%d bytes)", k.Size());

  out = PutCodes(lines->main, k.d, k.lengthD);
  out = PutText(out, "p(");
  out = PutCodes(out, k.c, k.lengthC);
  PutText(out, ")")[0] = '\0';
}
