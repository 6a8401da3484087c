#include "app/report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/console.h"
#include "core/exclusive_file.h"
#include "core/printable.h"
#include "level/zorbel_level.h"

bool WriteSolutionFile(const CZorbelLevel& level, std::int32_t score, const CProgramLines& lines,
                       std::string* error) {
  // Host name and process id keep apart two computers, or two runs, that
  // write into one shared directory.
  char host[64] = "host";
  gethostname(host, sizeof host - 1);
  host[sizeof host - 1] = '\0';
  const std::string temporary = level.outputPath + ".tmp." + host + "." + std::to_string(getpid());
  std::FILE* out = CreateExclusiveFile(temporary);
  if (!out) {
    *error = std::strerror(errno);
    return false;
  }
  std::fprintf(out, "%d\n%s\n%s\n\n", score, lines.body, lines.main);
  for (int row = 1; row <= kPlayRows; ++row) {
    for (int column = 1; column <= kPlayRows; ++column) {
      std::fprintf(out, "%c", level.map[MapIndex(row, column)]);
    }
    std::fprintf(out, "\n");
  }
  bool ok = std::fflush(out) == 0 && !std::ferror(out) && fsync(fileno(out)) == 0;
  int savedErrno = errno;
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    savedErrno = errno;
  }
  if (ok && std::rename(temporary.c_str(), level.outputPath.c_str()) != 0) {
    ok = false;
    savedErrno = errno;
  }
  if (!ok) {
    *error = std::strerror(savedErrno);
    std::remove(temporary.c_str());
  }
  return ok;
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
