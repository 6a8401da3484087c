// The split of the candidate sequence over computers and threads: which
// candidates one thread of one computer evaluates, decided by ordinals that
// every thread computes identically because every thread enumerates the
// same sequence. No message, file or lock is involved.
#pragma once

#include <atomic>
#include <cstdint>

struct CSettings;

// Where the threads of one process take their candidates from, in chunks of
// consecutive candidate ordinals handed out in order: a thread that is
// slowed takes fewer chunks instead of holding the others at the end of the
// size, and the candidates of one B and C, which share their arguments,
// mostly land on one thread. The computer filter is applied within each
// chunk, so this computer's share stays exactly what it is.
struct alignas(64) CChunkSource {
  std::atomic<std::int64_t> next{0};  // the first candidate ordinal not handed out
  // Set by one thread while the others wait at a barrier, before a size:
  std::int64_t sizeEnd = 0;  // the last candidate ordinal of the size
  // A chunk is what is left of the size divided by spread, within these
  // bounds (candidate ordinals): small sizes and the end of every size are
  // shared out finely, so that no thread is left with a long last chunk (nor
  // with the first touches of the table of walked streams, which a small
  // size makes in a burst).
  std::int64_t chunk = 0, smallest = 1, spread = 1;
};

// Candidates of this computer the largest chunk holds. Large enough that
// taking one and stepping over the others' chunks to it costs nothing
// measurable, small enough that threads stay close in the sequence (the
// table of walked streams tells walkers apart by the low bits of their
// ordinals).
constexpr std::int64_t kChunkCandidates = 1024;
// The smallest chunk, of this computer's candidates, and how finely what is
// left of a size is cut (per thread).
constexpr std::int64_t kSmallestChunk = 16;
constexpr std::int64_t kChunksPerThreadLeft = 2;

struct COwnership {
  std::int64_t candidateOrdinal;  // candidates enumerated so far, all sizes (64-bit: passes 2^31 in size 19)
  std::int64_t localOrdinal;      // those of them that passed the computer filter
  std::int32_t computersCount;    // the computer filter: ordinal modulo count is id
  std::int32_t computerId;
  std::int32_t threadCount;       // the thread filter: local ordinal modulo count is index
  std::int32_t threadIndex;
  // Step over enumeration subtrees that hold none of this thread's
  // candidates (the subtree counts are ready and the work is shared).
  bool skipSubtrees;
  std::int64_t nextOwned;  // the next candidate ordinal this thread evaluates
  // Null: the fixed split by local ordinal above. Else this thread
  // evaluates every candidate of this computer in the chunks it takes from
  // here (skipSubtrees is then set), and the thread filter is unused.
  CChunkSource* chunks;
  std::int64_t chunkStart, chunkEnd;  // the chunk held, candidate ordinals; 0 and 0: none
};

// Ordinals 0, the filters of the settings and this thread; skipping turns
// on where it pays and the counts allow it.
void InitOwnership(COwnership* ownership, const CSettings& settings, int threadIndex, int threadCount);

// Places the ownership after candidate ordinal `before` (the last one of
// the sizes not enumerated), with every candidate up to doneUpTo counted as
// evaluated: where the counts allow, the enumeration goes straight to this
// thread's first own candidate after it.
void SeekOwnership(COwnership* ownership, const CSettings& settings, std::int64_t before, std::int64_t doneUpTo);

// Makes the ownership take its candidates in chunks from source; none is
// held until the first TakeChunk.
void UseChunks(COwnership* ownership, CChunkSource* source);
// Hands out the candidates of one size, those up to resumedUpTo left out.
// Called by one thread while no other takes a chunk.
void BeginChunkedSize(CChunkSource* source, const CSettings& settings, std::int64_t size, std::int64_t resumedUpTo);
// Takes the next chunk of the size for this thread, or none when the size
// is handed out (nextOwned is then INT64_MAX).
void TakeChunk(COwnership* ownership);

// Counts one more candidate; true when it is this thread's to evaluate.
inline bool TakeCandidate(COwnership* o) {
  if (++o->candidateOrdinal % o->computersCount != o->computerId) return false;
  if (o->chunks) {
    ++o->localOrdinal;
    // The enumeration never steps over nextOwned, so it meets it exactly.
    if (o->candidateOrdinal != o->nextOwned) return false;
    if (o->candidateOrdinal + o->computersCount > o->chunkEnd) {
      TakeChunk(o);
    } else {
      o->nextOwned += o->computersCount;
    }
    return true;
  }
  if (++o->localOrdinal % o->threadCount != o->threadIndex) return false;
  // The next local ordinal of this thread is threadCount on, and each local
  // ordinal is computersCount candidate ordinals from the one before.
  if (o->skipSubtrees) o->nextOwned = o->candidateOrdinal + std::int64_t{o->threadCount} * o->computersCount;
  return true;
}

// The smallest candidate ordinal above the current one that this computer
// and thread evaluate (INT64_MAX when there is none).
std::int64_t NextOwnedOrdinal(const COwnership& ownership);

// Candidate ordinals in [1, x] that pass the computer filter.
std::int64_t ComputerShare(std::int64_t computersCount, std::int64_t computerId, std::int64_t x);
inline std::int64_t ComputerShare(const COwnership& o, std::int64_t x) {
  return ComputerShare(o.computersCount, o.computerId, x);
}

// Steps the ordinals over count candidates none of which this thread owns.
inline void SkipCandidates(COwnership* o, std::uint64_t count) {
  const std::int64_t from = o->candidateOrdinal;
  o->candidateOrdinal += static_cast<std::int64_t>(count);
  if (o->computersCount == 1 && o->computerId == 0) {
    o->localOrdinal += static_cast<std::int64_t>(count);  // every candidate is also a local one
  } else {
    o->localOrdinal += ComputerShare(*o, o->candidateOrdinal) - ComputerShare(*o, from);
  }
}
