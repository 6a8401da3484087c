// The candidate program p(X):<A>p(<B>) with main line <D>p(<C>): the one
// record that the enumerator fills, the evaluation expands, reporting prints
// and the solution-file reader parses into.
#pragma once

#include <cstdint>
#include <string>

#include "core/commands.h"

struct CProgram {
  std::uint8_t a[kPartCapacity];  // A, the body of p: codes l r s X
  std::int32_t lengthA;
  std::uint8_t b[kPartCapacity];  // B, the argument of the recursive call p(B): l r s X
  std::int32_t lengthB;
  std::uint8_t c[kPartCapacity];  // C, the argument of the main call p(C): l r s
  std::int32_t lengthC;
  std::uint8_t d[1];              // D, the optional one-command prefix of the main line
  std::int32_t lengthD;           // 0 or 1

  // |A| + |B| + |C| + |D| + 4: the four parts and the call syntax p(), p().
  std::int32_t Size() const { return lengthA + lengthB + lengthC + lengthD + 4; }
};

// Copies only the codes in use: the record is kept per candidate on the
// search path, where a whole copy would move a kilobyte each time.
void CopyProgram(CProgram* to, const CProgram& from);

// Letters to codes for each part (D at most one letter, C without X).
// False, with the reason, when a part holds another letter or is too long.
bool ProgramFromLetters(const std::string& a, const std::string& b, const std::string& c,
                        const std::string& d, CProgram* program, std::string* reason = nullptr);
std::string PartLetters(const std::uint8_t* part, std::int32_t length);

// The program's two lines as solution files and messages show them, without
// line ends: "p(X):<A>p(<B>)\t(<size> bytes)" and "<D>p(<C>)".
struct CProgramLines {
  char body[2 * kPartCapacity + 40];
  char main[kPartCapacity + 8];
};
void FormatProgramLines(const CProgram& program, CProgramLines* lines);

// The inverse of FormatProgramLines, for programs read back from files: the
// body line "p(X):<A>p(<B>)", a tab (or blanks), "(<size> bytes)" and the main
// line "<D>p(<C>)", without line ends. Checks the letters of every part, the
// lengths and that the stated size is the size of the parts. False, with a
// reason naming the line (2 or 3, as in a solution file), when it is not a
// program; *program is then unspecified.
bool ParseProgramLines(const std::string& body, const std::string& main, CProgram* program,
                       std::string* reason = nullptr);
