/*
 * Turns a candidate's four parts into two text lines and, when its score beats the level's best,
 * stores that best, prints it and replaces the level's solution file. Both ways of reporting meet
 * in ReportCandidate, which sees the parts only through a view. Storing, printing and writing
 * happen in one critical section, so threads of this process cannot interleave them.
 */
#include "eval/report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/console.h"
#include "app/worker.h"
#include "eval/exclusive_file.h"
#include "level/printable.h"
#include "level/zorbel_level.h"

namespace {

// Indexed by command code without a check, so codes must be 0 to 3.
constexpr char kLetters[4] = {'l', 'r', 's', 'X'};

// Returns the position after the last letter and writes no terminator, so calls chain and the last
// writer must end the string.
char* PutCodes(char* out, const std::uint8_t* codes, std::int32_t length) {
  for (std::int32_t i = 0; i < length; ++i) *out++ = kLetters[codes[i]];
  return out;
}

char* PutText(char* out, const char* text) {
  while (*text) *out++ = *text++;
  return out;
}

}  // namespace

// The view borrows the worker's arrays: use it before the parts change.
CCandidateView ViewOf(const CSearchWorker& w) {
  return {w.partA, w.lengthA, w.partB, w.lengthB, w.partC, w.lengthC, w.partD, w.lengthD};
}

// With A = {0, 3}, B = {2}, C = {0, 1}, D = {2} and size 6, body is "p(X):lXp(s)", a tab and "(6
// bytes)"; main is "sp(lr)".
void FormatProgramLines(const CCandidateView& k, std::int32_t size, CProgramLines* lines) {
  char* out = PutText(lines->body, "p(X):");
  out = PutCodes(out, k.a, k.lengthA);
  out = PutText(out, "p(");
  out = PutCodes(out, k.b, k.lengthB);
  std::sprintf(out, ")\t(%d bytes)", size);

  out = PutCodes(lines->main, k.d, k.lengthD);
  out = PutText(out, "p(");
  out = PutCodes(out, k.c, k.lengthC);
  PutText(out, ")")[0] = '\0';
}

void FormatProgramLines(const CSearchWorker& w, std::int32_t size, CProgramLines* lines) {
  FormatProgramLines(ViewOf(w), size, lines);
}

bool WriteSolutionFile(const CZorbelLevel& level, std::int32_t score, const CProgramLines& lines,
                       std::string* error) {
  // Host name and process id keep apart two computers, or two runs, that
  // write into one shared directory.
  char host[64] = "host";
  gethostname(host, sizeof host - 1);
  // A truncated host name may come back without a terminator.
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
  // fflush hands the buffer to the kernel before fsync forces it to disk; errno is saved because
  // fclose may change it.
  bool ok = std::fflush(out) == 0 && !std::ferror(out) && fsync(fileno(out)) == 0;
  int savedErrno = errno;
  // The file is closed even after a failure, but the first error is the one kept.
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

void ReportResult(CZorbelLevel& level, std::int32_t score, std::int32_t size, const CSearchWorker* w) {
  ReportCandidate(level, score, size, ViewOf(*w));
}

void ReportCandidate(CZorbelLevel& level, std::int32_t score, std::int32_t size, const CCandidateView& candidate) {
  // A cheap test without the lock; equal scores leave here too.
  if (level.best.load(std::memory_order_relaxed) >= score) return;
#pragma omp critical
  {
    // Read again, since another thread may have raised it: if 60 got in first, a waiting 50
    // changes nothing.
    const std::int32_t old = level.best.load(std::memory_order_relaxed);
    if (old < score) {
      level.best.store(score, std::memory_order_relaxed);
      char stamp[9];
      TimeStamp(stamp);
      ConsoleLine(score >= level.points
                      ? "%s | For level %s found PERFCT solution of %2d size. Score improved from %4d to %4d\n"
                      : "%s | For level %s found better solution of %2d size. Score improved from %4d to %4d\n",
                  stamp, Printable(level.tag).c_str(), size, old, score);
      CProgramLines lines;
      FormatProgramLines(candidate, size, &lines);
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
