// Announcing improvements and writing solution files.
#pragma once

#include <cstdint>
#include <string>

#include "core/program.h"

class CZorbelLevel;
struct CSearchWorker;

// The candidate's two program lines (CProgramLines, core/program.h).
void FormatProgramLines(const CSearchWorker& worker, std::int32_t size, CProgramLines* lines);

// A candidate's four parts wherever they are held.
struct CCandidateView {
  const std::uint8_t* a;
  std::int32_t lengthA;
  const std::uint8_t* b;
  std::int32_t lengthB;
  const std::uint8_t* c;
  std::int32_t lengthC;
  const std::uint8_t* d;
  std::int32_t lengthD;
};
CCandidateView ViewOf(const CSearchWorker& worker);
void FormatProgramLines(const CCandidateView& candidate, std::int32_t size, CProgramLines* lines);

// Replaces the level's solution file with a whole new one: written to a
// temporary file beside it, flushed to disk, then renamed over it. Returns
// false with the reason in *error when that fails; the old file is kept.
bool WriteSolutionFile(const CZorbelLevel& level, std::int32_t score, const CProgramLines& lines,
                       std::string* error);

// Records, prints and writes the score when it beats the level's best.
void ReportResult(CZorbelLevel& level, std::int32_t score, std::int32_t size, const CSearchWorker* worker);
// The same for a candidate held elsewhere than in the worker's parts.
void ReportCandidate(CZorbelLevel& level, std::int32_t score, std::int32_t size,
                     const CCandidateView& candidate);
