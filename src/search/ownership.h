// The split of the candidate sequence over computers and threads: which
// candidates one thread of one computer evaluates, decided by ordinals that
// every thread computes identically because every thread enumerates the
// same sequence. No message, file or lock is involved.
#pragma once

#include <cstdint>

struct CSettings;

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
};

// Ordinals 0, the filters of the settings and this thread; skipping turns
// on where it pays and the counts allow it.
void InitOwnership(COwnership* ownership, const CSettings& settings, int threadIndex, int threadCount);

// Places the ownership after candidate ordinal `before` (the last one of
// the sizes not enumerated), with every candidate up to doneUpTo counted as
// evaluated: where the counts allow, the enumeration goes straight to this
// thread's first own candidate after it.
void SeekOwnership(COwnership* ownership, const CSettings& settings, std::int64_t before, std::int64_t doneUpTo);

// Counts one more candidate; true when it is this thread's to evaluate.
inline bool TakeCandidate(COwnership* o) {
  if (++o->candidateOrdinal % o->computersCount != o->computerId) return false;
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
