// The evaluation of one thread's candidates: expand, look the stream up
// among those already walked, walk the levels a candidate can still
// improve, score, and hand every score that beats a level's best to the
// reporter the caller chose.
#pragma once

#include <cstdint>

#include "core/commands.h"
#include "core/program.h"
#include "eval/fingerprint.h"
#include "eval/step_expansion.h"
#include "level/zorbel_level.h"

class CSeenStreams;
struct CRunContext;
struct CSettings;

// Receives a score that beat the level's best when it was read; decides
// again under its own lock. Called for a handful of candidates a run, never
// per command.
// run is the run the evaluation reports for (app/run_context.h), handed
// back as the evaluation's owner gave it: this layer never looks inside.
// The report writes the run's state (the bests, its files), so it is the
// run itself, not a view of it.
// The ordinal is the candidate's place in the whole sequence (0 when the
// caller evaluates a program outside it).
using CReportFunction = void (*)(CRunContext& run, CZorbelLevel& level, std::int32_t score,
                                 const CProgram& program, std::int64_t ordinal);

// Work done, for the benchmark and the statistics; updated once per
// evaluated candidate, never per command.
struct CWorkStats {
  std::int64_t evaluated;  // candidates evaluated by this thread
  std::int64_t walks;      // level walks run
  std::int64_t moves;      // table lookups of all walks: one per command, or per step in step form
  // Level walks not run, by reason; with walks they make evaluated times the level count.
  std::int64_t seenSkips;       // the stream had been walked already, or is an earlier candidate's
  std::int64_t dominatedSkips;  // no candidate of this size can beat the level's best
  std::int64_t solvedSkips;     // the level is solved
  // Candidates counted as evaluated without being enumerated or expanded,
  // once no level could improve any more (CountClosedCandidates).
  std::int64_t afterTheEnd;
};

struct CEvaluation {
  // Shared state handed in by the owner.
  CSeenStreams* seenStreams;  // the run's walked streams; null: every stream is walked
  CReportFunction report;
  CRunContext* run;  // what report is called with
  // The run's count of best changes, read twice per candidate: the one
  // part of the run this layer reads, handed in beside it.
  const CLevelsRunState* levelState;

  // The candidate expanded last, whose lookup and walks wait until the next
  // candidate is expanded: the lookup's cache line then has arrived.
  bool pendingValid;
  CStepString pendingStream;  // trades buffers with the expander's stream
  CFingerprint pendingPrint;
  std::int64_t pendingOrdinal;
  CProgram pending;

  // The run's levels, those of g_Levels when the evaluation was allocated.
  CZorbelLevel** levels;
  std::int32_t levelCount;
  // Per level, the best score at or above which no candidate of the current
  // size can improve it; recomputed when the size changes.
  std::int32_t* skipAt;
  std::int32_t skipAtSize;
  // The levels a candidate can still improve, and how many of the others
  // are solved or dominated: the same for every candidate until a best
  // changes (levelState's count), the size changes, or the ordinal leaves the
  // range where the ties it was gathered under hold. A thread that shares
  // the work, or a run of many levels, would otherwise test every level
  // twice per candidate.
  CZorbelLevel** activeLevels;
  std::int32_t activeCount;
  std::int32_t activeSolved;
  std::int32_t activeSize;               // -1: nothing gathered
  std::uint64_t activeChanges;           // levelState->bestChanges when gathered
  std::int64_t activeFrom, activeUntil;  // the ordinals it holds for
  std::int32_t* activeCollected;  // the collected counts of the pending candidate's walks
  std::int64_t walkerBoundHeld;   // the table's walker bound is at least this (0 for a new evaluation)
  std::uint8_t* facings;                // the direction of every step of the walked stream
  std::int32_t visitMarks[kCellCount];  // per-cell segment generation, for walks by marks
};

// Sizes the buffers for the settings and the level list; false when the
// memory cannot be had. Free with FreeEvaluation either way. levelState is
// the run's (run.levelState), whose count tells when bests have changed.
bool AllocateEvaluation(CEvaluation* evaluation, const CSettings& settings, CSeenStreams* seenStreams,
                        CReportFunction report, CRunContext& run, const CLevelsRunState& levelState);
void FreeEvaluation(CEvaluation* evaluation);

// Expands the candidate and leaves its walks and reports pending until the
// next StartEvaluation or FlushEvaluation, so that the lookup of its stream
// overlaps the next expansion. Results and their order are those of
// evaluating each candidate at once; FlushEvaluation must run before a size
// ends. Returns false when no level was open for this candidate: best
// scores only grow and the reachable score only falls with the size, so no
// candidate of this ordinal or a later one, of this size or a larger one,
// can improve any level either.
bool StartEvaluation(CEvaluation* evaluation, CExpander* expander, const CProgram& candidate, std::int64_t ordinal,
                     CWorkStats* stats);
void FlushEvaluation(CEvaluation* evaluation, CWorkStats* stats);
// The first ordinal that may not be walked and reported yet, of the
// candidates handed in before `next`: the pending one's, else `next`.
inline std::int64_t FirstUnfinished(const CEvaluation& evaluation, std::int64_t next) {
  return evaluation.pendingValid ? evaluation.pendingOrdinal : next;
}
// A candidate whose stream is known to be an earlier candidate's, of no
// larger size: counted as evaluated, its walks as skipped for that stream.
inline void CountRepeatedCandidate(const CEvaluation& evaluation, CWorkStats* stats) {
  ++stats->evaluated;
  stats->seenSkips += evaluation.levelCount;
}
// Candidates after the one StartEvaluation found nothing open for, counted
// as the full run would count them (evaluated, every level skipped as
// solved or dominated, as it was for that one) without looking at them.
inline void CountClosedCandidates(const CEvaluation& evaluation, std::int64_t count, CWorkStats* stats) {
  stats->evaluated += count;
  stats->afterTheEnd += count;
  stats->solvedSkips += count * evaluation.activeSolved;
  stats->dominatedSkips += count * (evaluation.levelCount - evaluation.activeSolved);
}

struct CPlainStream;
// The plain path, kept as the reference: ExpandProgram, then SimulateLevel
// on every level whose best is below its points, every score reported.
void EvaluateReference(const CProgram& candidate, std::int64_t ordinal, CPlainStream* buffers,
                       std::int32_t* visitMarks, CReportFunction report, CRunContext& run,
                       CWorkStats* stats);
