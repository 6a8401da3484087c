/*
 * Converts programs between command codes and letters, in both directions. Letters coming in, from
 * ProgramFromLetters or ParseProgramLines, pass through PartFromLetters, which checks each part's
 * length and letters before its length is stored. Going out, PutCodes and PutText write into fixed
 * buffers without bounds checks, so FormatProgramLines relies on a record whose lengths are within
 * capacity.
 */
#include "core/program.h"

#include <cstdio>
#include <cstring>

#include "core/printable.h"

namespace {

// Returns the position after the last letter and writes no terminator, so calls chain. Each code
// must be a valid index into kCommandLetters.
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
  // Must precede the loop, which writes to part as it goes. On any failure *length keeps its old
  // value, though some codes may already be overwritten.
  if (letters.size() > capacity) {
    if (reason) *reason = std::string("part ") + name + " holds " + std::to_string(letters.size()) +
                          " commands; at most " + std::to_string(capacity) + " fit";
    return false;
  }
  for (std::size_t i = 0; i < letters.size(); ++i) {
    const int code = CodeOfLetter(letters[i]);
    // X stands for the parameter of p, which has no value on the main line; C and D are therefore
    // read with paramAllowed false.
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

// Codes in *to beyond the new lengths stay from the previous program, so readers must go by the
// lengths.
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
  // Stops at the first part refused, so after a failure *program may mix new parts with old ones.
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

// Besides A and B the body needs 5 characters for "p(X):", 2 for "p(", 3 for the bracket, tab and
// bracket, up to 4 digits, 7 for " bytes)" and the terminator: 22 of the 40 spare.
void FormatProgramLines(const CProgram& k, CProgramLines* lines) {
  char* out = PutText(lines->body, "p(X):");
  out = PutCodes(out, k.a, k.lengthA);
  out = PutText(out, "p(");
  out = PutCodes(out, k.b, k.lengthB);
  std::sprintf(out, ")\t(%d bytes)", k.Size());

  out = PutCodes(lines->main, k.d, k.lengthD);
  out = PutText(out, "p(");
  out = PutCodes(out, k.c, k.lengthC);
  // PutText returns the position just after ")", which is where the terminator belongs.
  PutText(out, ")")[0] = '\0';
}

namespace {

// Every byte of a program line is printable ASCII or the tab before the
// size; checked first so that the reasons below may quote what they find.
bool PrintableLine(const char* name, const std::string& line, std::string* reason) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(line[i]);
    if ((byte < 0x20 && byte != '\t') || byte >= 0x7f) {
      *reason = std::string(name) + ": byte " + Printable(line[i]) + " at column " + std::to_string(i + 1) +
                " is not a program letter";
      return false;
    }
  }
  return true;
}

bool Fail(const char* name, const std::string& what, std::string* reason) {
  *reason = std::string(name) + ": " + what;
  return false;
}

// The part between position 'from' and the next ')', which must exist.
bool CallArgument(const char* name, const std::string& line, std::size_t from, std::string* argument,
                  std::size_t* close, std::string* reason) {
  *close = line.find(')', from);
  if (*close == std::string::npos) return Fail(name, "the call p(...) is not closed", reason);
  *argument = line.substr(from, *close - from);
  return true;
}

}  // namespace

// Splits both lines first, then converts the parts, and compares the size last because Size()
// needs all four lengths. For "p(X):sXp(lX)", a tab and "(9 bytes)", the call is found at 7, so A
// is "sX"; B is "lX" and its bracket closes at 11. With main line "p(s)" the size is 2 + 2 + 1 + 0
// + 4 = 9, as stated.
bool ParseProgramLines(const std::string& body, const std::string& main, CProgram* program,
                       std::string* reason) {
  std::string ignored;
  // Gives the helpers a place to write, so they need no null check.
  if (!reason) reason = &ignored;
  const char* bodyName = "line 2";
  const char* mainName = "line 3";
  if (!PrintableLine(bodyName, body, reason) || !PrintableLine(mainName, main, reason)) return false;

  const std::string head = "p(X):";
  if (body.compare(0, head.size(), head) != 0) return Fail(bodyName, "does not begin with \"p(X):\"", reason);
  // The search starts after the head, whose own "p(" would otherwise match.
  const std::size_t call = body.find("p(", head.size());
  if (call == std::string::npos) return Fail(bodyName, "no recursive call p(...) after A", reason);
  const std::string a = body.substr(head.size(), call - head.size());
  std::string b;
  std::size_t close = 0;
  if (!CallArgument(bodyName, body, call + 2, &b, &close, reason)) return false;
  // The writer puts a tab here; an editor or a mail may have made blanks of it.
  std::size_t at = close + 1;
  while (at < body.size() && (body[at] == '\t' || body[at] == ' ')) ++at;
  const std::string tail = body.substr(at);
  std::size_t digits = 1;
  while (digits < tail.size() && tail[digits] >= '0' && tail[digits] <= '9') ++digits;
  // In turn: no blank after the call, no opening bracket, no digit, wrong ending. The empty test
  // must come before compare, which throws when digits lies past the end of tail.
  if (at == close + 1 || tail.empty() || tail[0] != '(' || digits == 1 ||
      tail.compare(digits, std::string::npos, " bytes)") != 0) {
    return Fail(bodyName, "the call p(B) must be followed by a tab and \"(<size> bytes)\", and nothing more",
                reason);
  }
  // Kept as text for the message; its length is tested before std::stoi, which would throw on a
  // number too large for int.
  const std::string stated = tail.substr(1, digits - 1);

  const std::size_t mainCall = main.find("p(");
  if (mainCall == std::string::npos) return Fail(mainName, "no call p(...)", reason);
  const std::string d = main.substr(0, mainCall);
  std::string c;
  std::size_t mainClose = 0;
  if (!CallArgument(mainName, main, mainCall + 2, &c, &mainClose, reason)) return false;
  if (mainClose + 1 != main.size()) return Fail(mainName, "text after the call p(C)", reason);

  // PartFromLetters names the part but not the line, so its reason is collected here and Fail puts
  // the line name in front.
  std::string why;
  if (!PartFromLetters("A", a, kPartCapacity, true, program->a, &program->lengthA, &why) ||
      !PartFromLetters("B", b, kPartCapacity, true, program->b, &program->lengthB, &why)) {
    return Fail(bodyName, why, reason);
  }
  if (!PartFromLetters("C", c, kPartCapacity, false, program->c, &program->lengthC, &why) ||
      !PartFromLetters("D", d, 1, false, program->d, &program->lengthD, &why)) {
    return Fail(mainName, why, reason);
  }
  // No four parts of 256 commands make a size of more than four digits.
  if (stated.size() > 4 || std::stoi(stated) != program->Size()) {
    return Fail(bodyName, "states " + stated + " bytes, but the parts make " + std::to_string(program->Size()),
                reason);
  }
  return true;
}
