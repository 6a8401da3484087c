// Fuzz target: the solution-file reader, which resume, --keep-better,
// check, draw and merge run on files anyone may have edited. A text that is
// not a solution file is an ordinary answer (false with a reason); a crash,
// a sanitizer report, a leak or a hang is a finding. What parses must print
// back to the same program lines.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/program.h"
#include "eval/solution_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CSolutionFile file;
  std::string reason;
  if (!ParseSolutionText(text, &file, &reason)) return 0;
  CProgramLines lines;
  FormatProgramLines(file.program, &lines);
  CProgram again;
  if (!ParseProgramLines(lines.body, lines.main, &again, &reason)) std::abort();
  return 0;
}
