#include "app/worker.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "app/cluster_hooks.h"
#include "core/settings.h"
#include "search/subtree_counts.h"
#include "app/run_context.h"

CTurnPairs* BuildTurnPairs(const CClusterHooks& cluster) {
  if (g_Settings.computersCount != cluster.computersOfWriter) return nullptr;
  // A candidate whose B and C hold no step has an A of an X and a step at
  // least: its B is at most this long. Without the table no such pair is
  // marked, which costs only time.
  const int longestB =
      static_cast<int>(std::min<std::int64_t>(g_Settings.maxParamBSize, std::int64_t{g_Settings.maxProgramSize} - 6));
  CTurnPairs* pairs = longestB >= 2 ? new (std::nothrow) CTurnPairs : nullptr;
  if (pairs) pairs->Build(longestB, g_Settings.maxParamCSize);
  return pairs;
}

CSearchWorker* CreateWorker(CRunContext& run, CSeenStreams* seenStreams, int threadIndex, int threadCount,
                            const CTurnPairs* sharedTurnPairs) {
  CSearchWorker* w = new (std::nothrow) CSearchWorker;
  if (!w) return nullptr;
  std::memset(static_cast<void*>(w), 0, sizeof *w);
  w->enumeration.consumer.worker = w;
  w->run = &run;
  w->stop = &run.stopRequested;
  InitOwnership(&w->enumeration.ownership, g_Settings, threadIndex, threadCount);
  w->enumeration.markRepeatedArguments = g_Settings.computersCount == run.cluster.computersOfWriter;
  if (w->enumeration.markRepeatedArguments) {
    if (!sharedTurnPairs) w->turnPairs = BuildTurnPairs(run.cluster);
    w->enumeration.turnPairs = sharedTurnPairs ? sharedTurnPairs : w->turnPairs;
  }
  const bool expander = AllocateExpander(&w->expander, g_Settings);
  const bool evaluation = AllocateEvaluation(&w->evaluation, g_Settings, seenStreams, run.cluster.report, run,
                                                 run.levelState);
  if (!expander || !evaluation) {
    DestroyWorker(w);
    return nullptr;
  }
  return w;
}

void DestroyWorker(CSearchWorker* w) {
  if (!w) return;
  delete w->turnPairs;
  FreeExpander(&w->expander);
  FreeEvaluation(&w->evaluation);
  delete w;
}

void StopEnumeration(CSearchWorker* w) {
  COwnership& o = w->enumeration.ownership;
  // Without counts the enumeration walks on, evaluating nothing.
  o.skipSubtrees = SubtreeCountsReady(g_Settings);
  o.nextOwned = std::numeric_limits<std::int64_t>::max();
}

void CloseRun(CSearchWorker* w, std::int64_t ordinal) {
  w->closedAfter = ordinal;
  // Every later candidate of this run stops at the consumer's first test.
  w->doneUpTo = std::numeric_limits<std::int64_t>::max();
  StopEnumeration(w);
}

void CountClosedShare(CSearchWorker* w) {
  COwnership& o = w->enumeration.ownership;
  if (w->closedAfter == 0 || o.candidateOrdinal <= w->closedAfter) return;
  std::int64_t count;
  if (o.chunks) {
    // The rest of the chunk held, where the closing candidate's take may
    // already have moved on to the next one; then every chunk no thread has
    // taken, all of which come after that candidate.
    count = o.chunkEnd > w->closedAfter
                ? ComputerShare(o, o.chunkEnd) - ComputerShare(o, std::max(w->closedAfter, o.chunkStart - 1))
                : 0;
    o.chunkStart = o.chunkEnd = 0;
    CChunkSource& source = *o.chunks;
    const std::int64_t start = source.next.exchange(source.sizeEnd + 1, std::memory_order_relaxed);
    if (start <= source.sizeEnd) count += ComputerShare(o, source.sizeEnd) - ComputerShare(o, start - 1);
  } else {
    // This thread's local ordinals are those of its index modulo the thread
    // count, as the computer's ordinals are of its id modulo the computers.
    const auto own = [&](std::int64_t x) { return ComputerShare(o.threadCount, o.threadIndex, ComputerShare(o, x)); };
    count = own(o.candidateOrdinal) - own(w->closedAfter);
  }
  CountClosedCandidates(w->evaluation, count, &w->stats);
  w->closedAfter = o.candidateOrdinal;
}

void PublishProgress(CSearchWorker* w, std::int64_t done) {
  CThreadProgress& p = *w->progress;
  // Released: whoever reads this progress also sees every improvement
  // reported up to it (a process that does not write queues them to send).
  p.done.store(done, std::memory_order_release);
  p.evaluated.store(w->stats.evaluated, std::memory_order_relaxed);
  p.walks.store(w->stats.walks, std::memory_order_relaxed);
  p.moves.store(w->stats.moves, std::memory_order_relaxed);
}
