// The per-thread search record, a composition of small records each with
// one owner: the enumerator (the thread's share of the sequence and the
// candidate being built), the expander, the evaluation pipeline and the work
// statistics. Owned by one thread for the life of the parallel region; the
// shared state it reads (settings, levels, the table of walked streams) is
// handed in at creation.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/driver.h"

#include "eval/pipeline.h"
#include "eval/step_expansion.h"
#include "search/enumerator.h"

class CSeenStreams;
struct CClusterHooks;
struct CRunContext;
struct CSearchWorker;

// Where the enumerator sends each candidate this thread owns.
struct CEvaluateOwned {
  CSearchWorker* worker;
  inline void operator()(const CProgram& candidate, std::int64_t candidateOrdinal) const;
};

// Aligned to cache lines so that no two threads' workers share one.
struct alignas(64) CSearchWorker {
  CEnumerator<CEvaluateOwned> enumeration;
  CExpander expander;
  CEvaluation evaluation;
  CWorkStats stats;
  CTurnPairs* turnPairs;  // owned, where the worker built its own; else null

  // Run control, read between candidates only.
  CRunContext* run;  // the run it searches for (app/run_context.h)
  const std::atomic<bool>* stop;  // set: evaluate nothing more (the run's stopRequested)
  std::int64_t doneUpTo;          // candidates up to this ordinal were evaluated by an earlier run
  CThreadProgress* progress;      // where this thread publishes; null: nowhere
  // Non-zero once no level can improve any more: the candidates of this
  // thread after this ordinal are counted (CountClosedCandidates), not
  // enumerated.
  std::int64_t closedAfter;
  std::int64_t resumedUpTo;  // the doneUpTo the run started with
};

// Ends the enumeration of the current size as fast as the counts allow:
// every remaining subtree is counted, none is walked.
void StopEnumeration(CSearchWorker* worker);
// No level can improve after this candidate: nothing more is evaluated,
// and the rest of the sequence is counted as the full run counts it.
void CloseRun(CSearchWorker* worker, std::int64_t ordinal);
// Counts this thread's candidates from closedAfter up to the enumeration's
// ordinal as evaluated.
void CountClosedShare(CSearchWorker* worker);
// Publishes the thread's counters and how far it got.
void PublishProgress(CSearchWorker* worker, std::int64_t done);

inline void CEvaluateOwned::operator()(const CProgram& candidate, std::int64_t ordinal) const {
  CSearchWorker* w = worker;
  if (ordinal <= w->doneUpTo) return;
  if (w->stop->load(std::memory_order_relaxed)) {
    StopEnumeration(w);
    return;
  }
  if (w->enumeration.CandidateRepeats()) {
    CountRepeatedCandidate(w->evaluation, &w->stats);
  } else if (!StartEvaluation(&w->evaluation, &w->expander, candidate, ordinal, &w->stats)) {
    CloseRun(w, ordinal);
    return;
  }
  // Every owned candidate before the pending one is walked and reported; a
  // repeated candidate leaves the one before it pending.
  if (w->progress) PublishProgress(w, FirstUnfinished(w->evaluation, ordinal) - 1);
}

// A worker for run (which must outlive it) and the current settings and
// level list, as thread threadIndex of threadCount, ordinals 0. Returns
// nullptr when the memory cannot be had.
// sharedTurnPairs: the process's table of the first turn pairs
// (BuildTurnPairs), read by every worker; null: the worker builds its own.
CSearchWorker* CreateWorker(CRunContext& run, CSeenStreams* seenStreams, int threadIndex, int threadCount,
                            const CTurnPairs* sharedTurnPairs = nullptr);
// The table of the first turn pairs for the current settings and the run's
// cluster, or null where none is needed or the memory cannot be had.
// Read-only once built.
CTurnPairs* BuildTurnPairs(const CClusterHooks& cluster);
void DestroyWorker(CSearchWorker* worker);
