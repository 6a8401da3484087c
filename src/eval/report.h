// Announcing improvements and writing solution files.
#pragma once

#include <cstdint>
#include <string>

class CZorbelLevel;
struct CSearchWorker;

// The candidate's two program lines, without line ends: "p(X):<A>p(<B>)\t(<size> bytes)"
// and "<D>p(<C>)".
struct CProgramLines {
  char body[2 * 256 + 40];
  char main[256 + 8];
};
void FormatProgramLines(const CSearchWorker& worker, std::int32_t size, CProgramLines* lines);

// Replaces the level's solution file with a whole new one: written to a
// temporary file beside it, flushed to disk, then renamed over it. Returns
// false with the reason in *error when that fails; the old file is kept.
bool WriteSolutionFile(const CZorbelLevel& level, std::int32_t score, const CProgramLines& lines,
                       std::string* error);

// Records, prints and writes the score when it beats the level's best.
void ReportResult(CZorbelLevel& level, std::int32_t score, std::int32_t size, const CSearchWorker* worker);
