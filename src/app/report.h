// Announcing improvements and having their solution files written
// (the format itself: eval/solution_file.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/program.h"

class CZorbelLevel;
struct CRunContext;
struct CRunHooks;

// The solution file found at a level's Output before this run. A run that
// starts the level at 0 must not lose a better program: when it is about to
// replace the file for the first time with a lower score, the file is first
// kept under a free name "<output>.prev" (then ".prev.2", ...), said on
// standard error.
struct CExistingFile {
  std::int32_t score;  // the score the file states
};
void ProtectExistingFile(const CZorbelLevel& level, const CExistingFile& file);

// The earlier files this run has kept so, in the order kept: at the end of
// the run one that holds nothing better than the level's new file is only
// clutter (a rerun finds the same programs again).
struct CKeptFile {
  const CZorbelLevel* level;
  std::string path;
  std::int32_t score;  // the score the file states
};
std::vector<CKeptFile> KeptFiles();

// Records, prints and writes the score when it beats the level's best: the
// one writer of best scores, result lines and solution files, under one
// process-wide lock. The run's hooks are called around its lines and for
// every program that takes a file (app/run_context.h).
// The ordinal is the candidate's place in the sequence, for the record.
void ReportResult(CRunContext& run, CZorbelLevel& level, std::int32_t score, const CProgram& program,
                  std::int64_t ordinal = 0);

// While a search runs, solution files are written on a thread of their own,
// so that no search thread waits for a disk: ReportResult queues the file,
// and a level improved again before it is written is written once, with its
// newest program. Without the writer, ReportResult writes the file itself.
// The writer calls the hooks it is started with (those of the run whose
// search starts it) before each file and around its messages.
// Flush returns once every file queued before it is written, or has failed
// with its message; Stop flushes, then ends the writer.
void StartSolutionWriter(const CRunHooks& hooks);
void FlushSolutionFiles();
void StopSolutionWriter();

// The levels whose newest program of this process is not in their solution
// file (its last write failed), after FlushSolutionFiles; in no order.
std::vector<const CZorbelLevel*> LevelsNotOnDisk();

