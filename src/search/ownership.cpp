/*
 * Works out which candidate ordinals one thread of one computer evaluates, and the next of them as
 * nextOwned. In the fixed split that ordinal follows from the two running counters alone. In
 * chunked mode it comes from ranges that threads claim from a shared atomic counter, which must be
 * set for a size before a chunk of it is taken.
 */
#include "search/ownership.h"

#include <algorithm>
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
  // Reads the counters and filters, so those are set first.
  o->nextOwned = o->skipSubtrees ? NextOwnedOrdinal(*o) : 0;
  o->chunks = nullptr;
  o->chunkStart = o->chunkEnd = 0;
}

void UseChunks(COwnership* o, CChunkSource* source) {
  o->chunks = source;
  o->skipSubtrees = true;
  o->chunkStart = o->chunkEnd = 0;
  o->nextOwned = std::numeric_limits<std::int64_t>::max();
}

void BeginChunkedSize(CChunkSource* source, const CSettings& settings, std::int64_t size, std::int64_t resumedUpTo) {
  const std::int64_t before = static_cast<std::int64_t>(CandidatesBeforeSize(settings, size));
  source->sizeEnd = static_cast<std::int64_t>(CandidatesBeforeSize(settings, size + 1));
  // Clamped so that a size already finished starts at sizeEnd + 1, where TakeChunk finds nothing.
  source->next.store(std::max(before, std::min(resumedUpTo, source->sizeEnd)) + 1, std::memory_order_relaxed);
}

void SeekOwnership(COwnership* o, const CSettings& settings, std::int64_t before, std::int64_t doneUpTo) {
  o->candidateOrdinal = before;
  o->localOrdinal = ComputerShare(*o, before);
  // The counters stay at before, where enumeration restarts; only nextOwned is computed from
  // doneUpTo, on a copy. With one computer and one thread, before 100 and doneUpTo 250 give
  // nextOwned 251.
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

void TakeChunk(COwnership* o) {
  CChunkSource& source = *o->chunks;
  const std::int64_t count = o->computersCount, id = o->computerId;
  std::int64_t start = source.next.load(std::memory_order_relaxed);
  for (;;) {
    if (start > source.sizeEnd) break;
    const std::int64_t take =
        std::max(source.smallest, std::min(source.chunk, (source.sizeEnd - start + 1) / source.spread));
    // A failed exchange loads the current value into start, so the end test and the size are
    // worked out again.
    if (!source.next.compare_exchange_weak(start, start + take, std::memory_order_relaxed)) continue;
    // next may pass sizeEnd; the chunk itself may not.
    const std::int64_t end = std::min(start + take - 1, source.sizeEnd);
    // This computer's first ordinal in the chunk; a short last chunk may hold none.
    const std::int64_t first = start + (((id - start) % count) + count) % count;
    // start still holds the old value after a successful exchange, hence the reload.
    if (first > end) {
      start = source.next.load(std::memory_order_relaxed);
      continue;
    }
    o->chunkStart = start;
    o->chunkEnd = end;
    o->nextOwned = first;
    return;
  }
  o->chunkStart = o->chunkEnd = 0;
  o->nextOwned = std::numeric_limits<std::int64_t>::max();
}

std::int64_t ComputerShare(std::int64_t count, std::int64_t id, std::int64_t x) {
  if (id < 0 || id >= count || x <= 0) return 0;
  // Ordinals begin at 1, so id 0 first owns ordinal count, not 0.
  if (id == 0) return x / count;
  return x >= id ? (x - id) / count + 1 : 0;
}

// Needs localOrdinal to match candidateOrdinal. With count 4, id 1, two threads, ordinals 10 and
// 3, first is 13: thread 0 gets 13, thread 1 gets 17.
std::int64_t NextOwnedOrdinal(const COwnership& o) {
  const std::int64_t count = o.computersCount, id = o.computerId;
  if (id < 0 || id >= count) return std::numeric_limits<std::int64_t>::max();
  const std::int64_t threads = o.threadCount, lo = o.localOrdinal, co = o.candidateOrdinal;
  // The next local ordinal of this thread, and how many computer ordinals away it is.
  const std::int64_t local = lo + 1 + (((o.threadIndex - (lo + 1)) % threads) + threads) % threads;
  const std::int64_t first = co + 1 + (((id - (co + 1)) % count) + count) % count;
  return first + (local - lo - 1) * count;
}
