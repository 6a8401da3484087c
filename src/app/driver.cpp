#include "app/driver.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/diagnostics.h"
#include "app/cluster_hooks.h"
#include "app/console.h"
#include "app/report.h"
#include "app/resources.h"
#include "app/run_context.h"
#include "app/worker.h"
#include "core/settings.h"
#include "eval/seen_streams.h"
#include "search/repeated_arguments.h"
#include "search/subtree_counts.h"


namespace {
// Lives as long as the process; emptied at the start of every search.
CSeenStreams g_SeenStreams;
// The chunks the threads of this process take their candidates from.
CChunkSource g_Chunks;
}  // namespace

void SumPublished(const CThreadProgress* slots, int threads, std::int64_t* done, std::int64_t* evaluated) {
  *done = slots[0].done.load(std::memory_order_relaxed);
  *evaluated = 0;
  for (int t = 0; t < threads; ++t) {
    *done = std::min(*done, slots[t].done.load(std::memory_order_relaxed));
    *evaluated += slots[t].evaluated.load(std::memory_order_relaxed);
  }
}


int RunParallelSearch(CRunContext& run, const CSearchControl& control) {
  // Built once per settings: whoever watches the run (checkpoints,
  // progress) may already be reading them.
  if (!SubtreeCountsReady(g_Settings)) BuildSubtreeCounts(g_Settings);
  // This computer's candidates, where the counts know them, bound the
  // streams a short run can record: its table need not be larger.
  std::uint64_t candidates = 0;
  if (SubtreeCountsReady(g_Settings)) {
    const CSettings& s = g_Settings;
    const std::int64_t largest = std::min<std::int64_t>(
        s.maxProgramSize, std::int64_t{s.maxParamASize} + s.maxParamBSize + s.maxParamCSize + 5);
    candidates = CandidatesBeforeSize(s, largest + 1) / static_cast<std::uint64_t>(std::max(1, s.computersCount)) + 1;
  }
  std::atomic<bool> allocationFailed{!g_SeenStreams.Allocate(candidates, run.cluster.processesOnMachine)};
  run.stats = CSearchStats();
  std::int64_t before = 0;  // candidates of the sizes before the first
  if (control.firstSize > 7 || control.doneUpTo > 0) {
    if (!SubtreeCountsReady(g_Settings)) {
      SayError("these limits are too large to count the candidates before size " +
               std::to_string(control.firstSize));
      return 1;
    }
    before = static_cast<std::int64_t>(CandidatesBeforeSize(g_Settings, control.firstSize));
  }
  // Built once for all threads: fifteen threads building their own at
  // once took up to 50 ms to start (their first touches of its pages).
  const std::unique_ptr<CTurnPairs> turnPairs(BuildTurnPairs(run.cluster));
  g_Chunks.chunk = kChunkCandidates * std::max(1, g_Settings.computersCount);
  g_Chunks.smallest = kSmallestChunk * std::max(1, g_Settings.computersCount);
  StartSolutionWriter(run);
#pragma omp parallel
  {
    const int threadCount = omp_get_num_threads();
    const int threadIndex = omp_get_thread_num();
    CSearchWorker* worker = CreateWorker(run, &g_SeenStreams, threadIndex, threadCount, turnPairs.get());
    if (worker) {
      SeekOwnership(&worker->enumeration.ownership, g_Settings, before, control.doneUpTo);
      // One thread would only count for nothing; without the counts no
      // thread could step to its chunks.
      if (threadCount > 1 && SubtreeCountsReady(g_Settings)) UseChunks(&worker->enumeration.ownership, &g_Chunks);
      worker->doneUpTo = control.doneUpTo;
      worker->resumedUpTo = control.doneUpTo;
      if (control.progress) {
        worker->progress = &control.progress[threadIndex];
        PublishProgress(worker, std::max(before, control.doneUpTo));
      }
    } else {
      allocationFailed.store(true);
    }
    if (threadIndex == 0) {  // read after the barrier
      g_Chunks.spread = kChunksPerThreadLeft * threadCount;
      g_SeenStreams.BeginClear(threadCount);
    }
    // Every worker made before any page of the table: a thread making its
    // worker maps memory, which waits for the other threads' page faults in
    // progress, up to 9 ms each for a huge page fresh to a virtual
    // machine's host. On 15 threads of `mid` the last worker was ready 19-36
    // ms after the team started instead of 1-7, and the search began that
    // much later. Here too every thread learns of a failed allocation, so
    // that all go on or none does; none waits at a barrier the others never
    // reach.
#pragma omp barrier
    if (!allocationFailed.load()) g_SeenStreams.ClearPages();
    // Every thread finds the table of walked streams empty before any starts.
#pragma omp barrier
    if (threadIndex == 0) g_SeenStreams.EndClear();
    if (!allocationFailed.load()) {
      RunSearch(worker, control.firstSize, control.firstBannerShown);
      if (threadIndex == 0) run.stats.enumerated = worker->enumeration.ownership.candidateOrdinal;
#pragma omp atomic
      run.stats.evaluated += worker->stats.evaluated;
#pragma omp atomic
      run.stats.walks += worker->stats.walks;
#pragma omp atomic
      run.stats.moves += worker->stats.moves;
#pragma omp atomic
      run.stats.seenSkips += worker->stats.seenSkips;
#pragma omp atomic
      run.stats.dominatedSkips += worker->stats.dominatedSkips;
#pragma omp atomic
      run.stats.solvedSkips += worker->stats.solvedSkips;
#pragma omp atomic
      run.stats.afterTheEnd += worker->stats.afterTheEnd;
    }
    DestroyWorker(worker);
  }
  StopSolutionWriter(run);
  if (allocationFailed.load()) {
    SayError(WorkerMemoryProblem(omp_get_max_threads()));
    return 1;
  }
  return 0;
}

void PrintSizeBanner(const CRunHooks& hooks, std::int64_t size) {
  char stamp[9];
  TimeStamp(stamp);
  ConsoleLine(hooks,
              "-------------------------------------------------------------------------------------------------\n"
              "%s | Testing %2d byte programs.\n",
              stamp, static_cast<int>(size));
}

void RunSearch(CSearchWorker* w, std::int64_t firstSize, bool firstBannerShown) {
  CRunContext& run = *w->run;
  const bool master = w->enumeration.ownership.threadIndex == 0;
  char stamp[9];
  // 64-bit so that a MaxProgramSize of 2147483647 ends the loop.
  for (std::int64_t size = firstSize; size <= g_Settings.maxProgramSize; ++size) {
#pragma omp barrier
    if (master) {
      run.leaveSizeLoop.store(run.stopRequested.load());
      if (run.hooks.sizeBoundary) run.hooks.sizeBoundary(run.leaveSizeLoop.load() ? 0 : size);
      // Before the barrier: a thread that set off at once could otherwise
      // print its first improvement of the size above the banner.
      if (!run.leaveSizeLoop.load()) {
        if (w->enumeration.ownership.chunks) {
          BeginChunkedSize(w->enumeration.ownership.chunks, g_Settings, size, w->resumedUpTo);
        }
        if (run.cluster.sizeStarted) {
          run.cluster.sizeStarted(size);
        } else if (size != firstSize || !firstBannerShown) {
          PrintSizeBanner(run.hooks, size);
        }
      }
    }
#pragma omp barrier
    if (run.leaveSizeLoop.load()) return;
    if (w->progress) w->progress->size.store(size, std::memory_order_relaxed);
    if (w->enumeration.ownership.chunks && w->closedAfter == 0) TakeChunk(&w->enumeration.ownership);
    if (w->closedAfter != 0 && SubtreeCountsReady(g_Settings)) {
      // No level can improve any more: the size is counted, not enumerated.
      SkipCandidates(&w->enumeration.ownership, CandidatesOfSize(g_Settings, size));
    } else {
      w->enumeration.EnumerateSize(size);
    }
    FlushEvaluation(&w->evaluation, &w->stats);  // the size's last candidate, before the barrier
    CountClosedShare(w);
    // A stopped thread counted the rest of its size without evaluating it.
    if (w->progress && !run.stopRequested.load()) PublishProgress(w, w->enumeration.ownership.candidateOrdinal);
  }
  // A stop during the last size: the run is not done.
#pragma omp barrier
  if (master && run.hooks.sizeBoundary) run.hooks.sizeBoundary(0);
  // The closing line of a job of several processes waits for all of them,
  // and for the files: a script that waits for it may read them.
  if (master && !run.stopRequested.load() && (!run.cluster.closingLine || run.cluster.closingLine())) {
    FlushSolutionFiles(run);
    TimeStamp(stamp);
    ConsoleLine(run.hooks, "%s | Done!\n", stamp);
  }
}
