#include "app/report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/console.h"
#include "core/files.h"
#include "core/printable.h"
#include "level/zorbel_level.h"

std::string SolutionText(const CZorbelLevel& level, std::int32_t score, const CProgramLines& lines) {
  std::string text = std::to_string(score) + "\n" + lines.body + "\n" + lines.main + "\n\n";
  for (int row = 1; row <= kPlayRows; ++row) {
    for (int column = 1; column <= kPlayRows; ++column) text += level.map[MapIndex(row, column)];
    text += '\n';
  }
  return text;
}

bool WriteSolutionFile(const CZorbelLevel& level, std::int32_t score, const CProgramLines& lines,
                       std::string* error) {
  return ReplaceFile(level.outputPath, SolutionText(level, score, lines), error);
}

void ReportResult(CZorbelLevel& level, std::int32_t score, const CProgram& program) {
  if (level.best.load(std::memory_order_relaxed) >= score) return;
#pragma omp critical
  {
    const std::int32_t old = level.best.load(std::memory_order_relaxed);
    if (old < score) {
      level.best.store(score, std::memory_order_relaxed);
      const std::int32_t size = program.Size();
      char stamp[9];
      TimeStamp(stamp);
      ConsoleLine(score >= level.points
                      ? "%s | For level %s found PERFCT solution of %2d size. Score improved from %4d to %4d\n"
                      : "%s | For level %s found better solution of %2d size. Score improved from %4d to %4d\n",
                  stamp, Printable(level.tag).c_str(), size, old, score);
      CProgramLines lines;
      FormatProgramLines(program, &lines);
      std::string error;
      if (!WriteSolutionFile(level, score, lines, &error)) {
        // The search goes on; the candidate is kept on the console instead.
        std::fprintf(stderr,
                     "mpZorbel: cannot write solution file '%s' for level %s: %s; score %d, program: %s | %s\n",
                     Printable(level.outputPath).c_str(), Printable(level.tag).c_str(), error.c_str(), score, lines.body,
                     lines.main);
        std::fflush(stderr);
      }
    }
  }
}
