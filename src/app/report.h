// Announcing improvements and having their solution files written
// (the format itself: eval/solution_file.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/program.h"

class CSolutionWriter;
class CZorbelLevel;
struct CRunContext;

// The solution file found at a level's Output before this run. A run that
// starts the level at 0 must not lose a better program: when it is about to
// replace the file for the first time with a lower score, the file is first
// kept under a free name "<output>.prev" (then ".prev.2", ...), said on
// standard error.
struct CExistingFile {
  std::int32_t score;  // the score the file states
};
void ProtectExistingFile(CRunContext& run, const CZorbelLevel& level, const CExistingFile& file);

// The earlier files this run has kept so, in the order kept: at the end of
// the run one that holds nothing better than the level's new file is only
// clutter (a rerun finds the same programs again).
struct CKeptFile {
  const CZorbelLevel* level;
  std::string path;
  std::int32_t score;  // the score the file states
};
std::vector<CKeptFile> KeptFiles(const CRunContext& run);

// What the reporter keeps of one run, held by the run (app/run_context.h,
// reporter) so that a run starts with none of another's: a test's levels
// come and go at addresses an earlier case's may have had. Only the
// functions of this header touch it, each under its lock.
struct CReporterState {
  CReporterState();
  ~CReporterState();
  CReporterState(const CReporterState&) = delete;
  CReporterState& operator=(const CReporterState&) = delete;

  mutable std::mutex existingMutex;  // over existing and kept
  // Levels whose existing file is still to be looked after.
  std::map<const CZorbelLevel*, CExistingFile> existing;
  std::vector<CKeptFile> kept;
  mutable std::mutex unwrittenMutex;
  // Levels whose newest program is not in their solution file.
  std::set<const CZorbelLevel*> unwritten;
  // Writes the files while a search runs (below); idle between searches.
  std::unique_ptr<CSolutionWriter> writer;
};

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
// The writer is the run's and calls the run's hooks before each file and
// around its messages.
// Flush returns once every file queued before it is written, or has failed
// with its message; Stop flushes, then ends the writer.
void StartSolutionWriter(CRunContext& run);
void FlushSolutionFiles(CRunContext& run);
void StopSolutionWriter(CRunContext& run);

// The levels whose newest program of this run is not in their solution
// file (its last write failed), after FlushSolutionFiles; in no order.
std::vector<const CZorbelLevel*> LevelsNotOnDisk(const CRunContext& run);

