#include "search/ownership.h"

#include <limits>

#include "core/settings.h"
#include "search/subtree_counts.h"

void InitOwnership(COwnership* o, const CSettings& settings, int threadIndex, int threadCount) {
  o->candidateOrdinal = 0;
  o->localOrdinal = 0;
  o->computersCount = settings.computersCount;
  o->computerId = settings.computerId;
  o->threadCount = threadCount;
  o->threadIndex = threadIndex;
  // With the whole sequence its own, a thread would count for nothing.
  o->skipSubtrees = (threadCount > 1 || settings.computersCount > 1) && SubtreeCountsReady(settings);
  o->nextOwned = o->skipSubtrees ? NextOwnedOrdinal(*o) : 0;
}

void SeekOwnership(COwnership* o, const CSettings& settings, std::int64_t before, std::int64_t doneUpTo) {
  o->candidateOrdinal = before;
  o->localOrdinal = ComputerShare(*o, before);
  if (doneUpTo > before && SubtreeCountsReady(settings)) {
    COwnership at = *o;
    at.candidateOrdinal = doneUpTo;
    at.localOrdinal = ComputerShare(*o, doneUpTo);
    o->skipSubtrees = true;
    o->nextOwned = NextOwnedOrdinal(at);
  } else if (o->skipSubtrees) {
    o->nextOwned = NextOwnedOrdinal(*o);
  }
}

std::int64_t ComputerShare(std::int64_t count, std::int64_t id, std::int64_t x) {
  if (id < 0 || id >= count || x <= 0) return 0;
  if (id == 0) return x / count;
  return x >= id ? (x - id) / count + 1 : 0;
}

std::int64_t NextOwnedOrdinal(const COwnership& o) {
  const std::int64_t count = o.computersCount, id = o.computerId;
  if (id < 0 || id >= count) return std::numeric_limits<std::int64_t>::max();
  const std::int64_t threads = o.threadCount, lo = o.localOrdinal, co = o.candidateOrdinal;
  // The next local ordinal of this thread, and how many computer ordinals away it is.
  const std::int64_t local = lo + 1 + (((o.threadIndex - (lo + 1)) % threads) + threads) % threads;
  const std::int64_t first = co + 1 + (((id - (co + 1)) % count) + count) % count;
  return first + (local - lo - 1) * count;
}
