#include "search/partition.h"

#include "app/settings.h"
#include "app/worker.h"
#include "eval/simulation.h"
#include "search/subtree_counts.h"

CCandidateHook g_CandidateHook = nullptr;

void AcceptCandidate(CSearchWorker* w, int lengthA) {
  if (++w->candidateOrdinal % g_Settings.computersCount != g_Settings.computerId) return;
  if (++w->localOrdinal % w->threadCount != w->threadIndex) return;
  w->lengthA = lengthA;
  // The next local ordinal of this thread is threadCount on, and each local
  // ordinal is computersCount candidate ordinals from the one before.
  if (w->skipSubtrees) w->nextOwned = w->candidateOrdinal + std::int64_t{w->threadCount} * g_Settings.computersCount;
  if (g_CandidateHook) {
    g_CandidateHook(w);
    return;
  }
  StartEvaluation(w);
}
