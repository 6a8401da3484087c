// The per-thread search record, a composition of small records each with
// one owner: the enumerator (the thread's share of the sequence and the
// candidate being built), the expander, the evaluation pipeline and the work
// statistics. Owned by one thread for the life of the parallel region; the
// shared state it reads (settings, levels, the table of walked streams) is
// handed in at creation.
#pragma once

#include <cstdint>

#include "eval/pipeline.h"
#include "eval/step_expansion.h"
#include "search/enumerator.h"

class CSeenStreams;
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
};

inline void CEvaluateOwned::operator()(const CProgram& candidate, std::int64_t) const {
  StartEvaluation(&worker->evaluation, &worker->expander, candidate, &worker->stats);
}

// A worker for the current settings and level list, as thread threadIndex
// of threadCount, ordinals 0. Returns nullptr when the memory cannot be had.
CSearchWorker* CreateWorker(CSeenStreams* seenStreams, int threadIndex, int threadCount);
void DestroyWorker(CSearchWorker* worker);
