#include "app/driver.h"

#include <omp.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "app/console.h"
#include "app/settings.h"
#include "app/worker.h"
#include "eval/simulation.h"
#include "search/enumerator.h"
#include "search/subtree_counts.h"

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
    CSearchWorker* worker = CreateWorker();
    if (worker) {
      worker->seenStreams = &g_SeenStreams;
    } else {
      allocationFailed.store(true);
    }
    const int threadCount = omp_get_num_threads();
    const int threadIndex = omp_get_thread_num();
    if (!allocationFailed.load()) g_SeenStreams.Clear(threadIndex, threadCount);
    // Every thread learns of a failed allocation, and finds the table of
    // walked streams empty, before any starts; none waits at a barrier the
    // others never reach.
#pragma omp barrier
    if (!allocationFailed.load()) {
      RunSearch(worker, threadIndex, threadCount);
      if (threadIndex == 0) g_SearchStats.enumerated = worker->candidateOrdinal;
#pragma omp atomic
      g_SearchStats.evaluated += worker->evaluatedCount;
#pragma omp atomic
      g_SearchStats.walks += worker->walkCount;
#pragma omp atomic
      g_SearchStats.moves += worker->moveCount;
    }
    DestroyWorker(worker);
  }
  if (allocationFailed.load()) {
    std::fprintf(stderr, "mpZorbel: not enough memory for the search workers of all threads\n");
    return 1;
  }
  return 0;
}

void RunSearch(CSearchWorker* w, int threadIndex, int threadCount) {
  w->threadIndex = threadIndex;
  w->threadCount = threadCount;
  // With the whole sequence its own, a thread would count for nothing.
  w->skipSubtrees = (threadCount > 1 || g_Settings.computersCount > 1) && SubtreeCountsReady(g_Settings);
  if (w->skipSubtrees) w->nextOwned = NextOwnedOrdinal(*w);
  const CSettings& s = g_Settings;
  const std::int64_t partSum =
      std::int64_t{s.maxParamASize} + s.maxParamBSize + s.maxParamCSize;
  char stamp[9];
  // 64-bit so that a MaxProgramSize of 2147483647 ends the loop.
  for (std::int64_t size = 7; size <= s.maxProgramSize; ++size) {
#pragma omp barrier
    if (threadIndex == 0) {
      TimeStamp(stamp);
      ConsoleLine(
          "-------------------------------------------------------------------------------------------------\n"
          "%s | Testing %2d byte programs.\n",
          stamp, static_cast<int>(size));
    }
    if (size - 4 <= partSum) {
      w->lengthD = 0;
      EnumerateMainArg(w, 0, false, static_cast<int>(size - 4));
    }
    if (s.maxParamDSize != 0 && size >= 8 && size - 5 <= partSum) {
      w->lengthD = 1;
      for (std::uint8_t prefix : {kCmdLeft, kCmdRight, kCmdStep}) {
        w->partD[0] = prefix;
        EnumerateMainArg(w, 0, false, static_cast<int>(size - 5));
      }
    }
    FlushEvaluation(w);  // the size's last candidate, before the barrier
  }
  if (threadIndex == 0) {
    TimeStamp(stamp);
    ConsoleLine("%s | Done!\n", stamp);
  }
}
