#include "app/driver.h"

#include <omp.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "app/console.h"
#include "app/worker.h"
#include "core/settings.h"
#include "eval/seen_streams.h"
#include "search/subtree_counts.h"

CSearchStats g_SearchStats;

namespace {
// Lives as long as the process; emptied at the start of every search.
CSeenStreams g_SeenStreams;
}  // namespace

int RunParallelSearch() {
  std::atomic<bool> allocationFailed{!g_SeenStreams.Allocate(omp_get_max_threads())};
  BuildSubtreeCounts(g_Settings);
  g_SearchStats = CSearchStats();
#pragma omp parallel
  {
    const int threadCount = omp_get_num_threads();
    const int threadIndex = omp_get_thread_num();
    CSearchWorker* worker = CreateWorker(&g_SeenStreams, threadIndex, threadCount);
    if (!worker) allocationFailed.store(true);
    if (!allocationFailed.load()) g_SeenStreams.Clear(threadIndex, threadCount);
    // Every thread learns of a failed allocation, and finds the table of
    // walked streams empty, before any starts; none waits at a barrier the
    // others never reach.
#pragma omp barrier
    if (!allocationFailed.load()) {
      RunSearch(worker);
      if (threadIndex == 0) g_SearchStats.enumerated = worker->enumeration.ownership.candidateOrdinal;
#pragma omp atomic
      g_SearchStats.evaluated += worker->stats.evaluated;
#pragma omp atomic
      g_SearchStats.walks += worker->stats.walks;
#pragma omp atomic
      g_SearchStats.moves += worker->stats.moves;
    }
    DestroyWorker(worker);
  }
  if (allocationFailed.load()) {
    std::fprintf(stderr, "mpZorbel: not enough memory for the search workers of all threads\n");
    return 1;
  }
  return 0;
}

void RunSearch(CSearchWorker* w) {
  const bool master = w->enumeration.ownership.threadIndex == 0;
  char stamp[9];
  // 64-bit so that a MaxProgramSize of 2147483647 ends the loop.
  for (std::int64_t size = 7; size <= g_Settings.maxProgramSize; ++size) {
#pragma omp barrier
    if (master) {
      TimeStamp(stamp);
      ConsoleLine(
          "-------------------------------------------------------------------------------------------------\n"
          "%s | Testing %2d byte programs.\n",
          stamp, static_cast<int>(size));
    }
    w->enumeration.EnumerateSize(size);
    FlushEvaluation(&w->evaluation, &w->stats);  // the size's last candidate, before the barrier
  }
  if (master) {
    TimeStamp(stamp);
    ConsoleLine("%s | Done!\n", stamp);
  }
}
