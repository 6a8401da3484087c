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
  if (w->skipSubtrees) w->nextOwned = NextOwnedOrdinal(*w);
  if (g_CandidateHook) {
    g_CandidateHook(w);
    return;
  }
  StartEvaluation(w);
}
