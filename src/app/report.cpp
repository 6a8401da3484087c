#include "app/report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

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

namespace {

// Levels whose existing file is still to be looked after; read and
// changed only under the report lock.
std::map<const CZorbelLevel*, CExistingFile> g_Existing;

bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// Moves the file at the level's Output to a free "<output>.prev" name before
// the first replacement of this run, when it is worth keeping.
void KeepExistingFile(const CZorbelLevel& level, std::int32_t score) {
  const auto found = g_Existing.find(&level);
  if (found == g_Existing.end()) return;
  const CExistingFile file = found->second;
  g_Existing.erase(found);
  if (file.score <= score) return;
  std::string kept = level.outputPath + ".prev";
  for (int n = 2; Exists(kept); ++n) kept = level.outputPath + ".prev." + std::to_string(n);
  if (std::rename(level.outputPath.c_str(), kept.c_str()) != 0) {
    std::fprintf(stderr, "mpZorbel: warning: cannot keep '%s' as '%s': %s\n", Printable(level.outputPath).c_str(),
                 Printable(kept).c_str(), std::strerror(errno));
    return;
  }
  std::fprintf(stderr,
               "mpZorbel: level %s: kept the earlier solution file (score %d) as '%s' before replacing it "
               "with score %d; --keep-better starts every level from its existing file\n",
               Printable(level.tag).c_str(), file.score, Printable(kept).c_str(), score);
  std::fflush(stderr);
}

}  // namespace

void ProtectExistingFile(const CZorbelLevel& level, const CExistingFile& file) {
#pragma omp critical
  g_Existing[&level] = file;
}

void (*g_ImprovementHook)(const CZorbelLevel& level, std::int32_t old, std::int32_t score, const CProgram& program,
                          const CProgramLines& lines, std::int64_t ordinal, bool improved) = nullptr;

void ReportResult(CZorbelLevel& level, std::int32_t score, const CProgram& program, std::int64_t ordinal) {
  if (!BeatsBest(level, score, ordinal)) return;
#pragma omp critical
  {
    const std::int32_t old = level.best.load(std::memory_order_relaxed);
    if (BeatsBest(level, score, ordinal)) {
      // A program of equal rank enumerated earlier takes the file silently:
      // nothing improved, but the files no longer depend on which thread
      // or process got there first.
      const bool improved = RankOf(score, level.points) > RankOf(old, level.points);
      SetBest(level, score, ordinal);
      const std::int32_t size = program.Size();
      if (improved) {
        char stamp[9];
        TimeStamp(stamp);
        ConsoleLine(score >= level.points
                        ? "%s | For level %s found PERFCT solution of %2d size. Score improved from %4d to %4d\n"
                        : "%s | For level %s found better solution of %2d size. Score improved from %4d to %4d\n",
                    stamp, Printable(level.tag).c_str(), size, old, score);
      }
      CProgramLines lines;
      FormatProgramLines(program, &lines);
      if (g_ConsoleLineHook) g_ConsoleLineHook(true);  // the messages below may go to the same terminal
      if (g_ImprovementHook) g_ImprovementHook(level, old, score, program, lines, ordinal, improved);
      KeepExistingFile(level, score);
      std::string error;
      if (!WriteSolutionFile(level, score, lines, &error)) {
        // The search goes on; the candidate is kept on the console instead.
        std::fprintf(stderr,
                     "mpZorbel: cannot write solution file '%s' for level %s: %s; score %d, program: %s | %s\n",
                     Printable(level.outputPath).c_str(), Printable(level.tag).c_str(), error.c_str(), score, lines.body,
                     lines.main);
        std::fflush(stderr);
      }
      if (g_ConsoleLineHook) g_ConsoleLineHook(false);
    }
  }
}
