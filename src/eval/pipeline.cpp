#include "eval/pipeline.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/cache_lines.h"
#include "core/settings.h"
#include "level/zorbel_level.h"
#include "eval/expansion.h"
#include "eval/score.h"
#include "eval/seen_streams.h"
#include "eval/walks.h"

bool AllocateEvaluation(CEvaluation* e, const CSettings& settings, CSeenStreams* seenStreams,
                        CReportFunction report, CRunContext& run, const CLevelsRunState& levelState) {
  std::memset(static_cast<void*>(e), 0, sizeof *e);
  e->seenStreams = seenStreams;
  e->report = report;
  e->run = &run;
  e->levelState = &levelState;
  const std::size_t levels = g_Levels.size() + 1;
  e->pendingStream.rotations = AllocateStepStream(settings);
  e->facings = AllocateStepStream(settings);
  e->skipAt = AllocateLines<std::int32_t>(levels);
  e->skipAtSize = -1;
  // Nothing gathered, whatever the count reads: an evaluation holds the
  // level list it was allocated with, and gathers from it before its first
  // candidate, so no gathering of another list or another run is kept.
  e->activeSize = -1;
  e->activeLevels = AllocateLines<CZorbelLevel*>(levels);
  e->activeCollected = AllocateLines<std::int32_t>(levels);
  // The run's levels, as plain pointers: the list holds shared pointers,
  // one more load a level on every candidate.
  e->levels = AllocateLines<CZorbelLevel*>(levels);
  e->levelCount = static_cast<std::int32_t>(g_Levels.size());
  if (e->levels) {
    for (std::int32_t i = 0; i < e->levelCount; ++i) e->levels[i] = g_Levels[i].get();
  }
  return e->levels && e->pendingStream.rotations && e->facings && e->skipAt && e->activeLevels && e->activeCollected;
}

void FreeEvaluation(CEvaluation* e) {
  std::free(e->pendingStream.rotations);
  std::free(e->facings);
  std::free(e->skipAt);
  std::free(e->activeLevels);
  std::free(e->activeCollected);
  std::free(e->levels);
  e->levels = nullptr;
  e->pendingStream.rotations = nullptr;
  e->facings = nullptr;
  e->skipAt = nullptr;
  e->activeLevels = nullptr;
  e->activeCollected = nullptr;
}

void EvaluateReference(const CProgram& candidate, std::int64_t ordinal, CPlainStream* buffers,
                       std::int32_t* visitMarks, CReportFunction report, CRunContext& run,
                       CWorkStats* stats) {
  ExpandProgram(candidate, buffers);
  const std::int32_t size = candidate.Size();
  std::int64_t walks = 0;
  for (const auto& levelPointer : g_Levels) {
    CZorbelLevel& level = *levelPointer;
    if (level.best.load(std::memory_order_relaxed) >= level.points) continue;
    const std::int32_t collected = SimulateLevel(level, buffers->stream, buffers->streamLength, visitMarks);
    ++walks;
    const std::int32_t score = Score(level, collected, size);
    if (BeatsBest(level, score, ordinal)) report(run, level, score, candidate, ordinal);
  }
  ++stats->evaluated;
  stats->walks += walks;
  stats->solvedSkips += static_cast<std::int64_t>(g_Levels.size()) - walks;
  stats->moves += walks * buffers->streamLength;
}

namespace {

// CopyProgram for the pending candidate, whose parts are short: a part of up
// to 16 codes is one fixed 16-byte copy (every part array holds
// kPartCapacity codes) instead of a library call.
inline void CopyPart(std::uint8_t* to, const std::uint8_t* from, std::int32_t length) {
  static_assert(kPartCapacity >= 16, "a part array holds a whole block");
  if (length <= 16) {
    std::memcpy(to, from, 16);
  } else {
    std::memcpy(to, from, static_cast<std::size_t>(length));
  }
}

inline void CopyPending(CProgram* to, const CProgram& from) {
  CopyPart(to->a, from.a, from.lengthA);
  CopyPart(to->b, from.b, from.lengthB);
  CopyPart(to->c, from.c, from.lengthC);
  to->d[0] = from.d[0];
  to->lengthA = from.lengthA;
  to->lengthB = from.lengthB;
  to->lengthC = from.lengthC;
  to->lengthD = from.lengthD;
}

// The per-level skip thresholds of this size.
inline void UpdateSkipAt(CEvaluation* e, std::int32_t size) {
  if (e->skipAtSize == size) return;
  for (std::int32_t i = 0; i < e->levelCount; ++i) e->skipAt[i] = SkipThreshold(*e->levels[i], size);
  e->skipAtSize = size;
}

// The levels whose best a candidate of this size and ordinal can still
// take, in activeLevels, gathered again only where that may have changed.
// The arrays are read through locals: the stores into activeLevels may
// alias the evaluation, whose fields would be loaded again for every level.
// A level tied at what this size can reach is open only below the ordinal
// of its holder, which bounds the range the gathering holds for.
__attribute__((noinline)) std::int32_t GatherActiveLevels(CEvaluation* e, std::int32_t size, std::int64_t ordinal,
                                                           std::uint64_t changes) {
  UpdateSkipAt(e, size);
  CZorbelLevel* const* const levels = e->levels;
  const std::int32_t* const skipAt = e->skipAt;
  CZorbelLevel** const activeLevels = e->activeLevels;
  const std::int32_t levelCount = e->levelCount;
  std::int32_t active = 0, solved = 0;
  std::int64_t until = INT64_MAX;
  for (std::int32_t i = 0; i < levelCount; ++i) {
    CZorbelLevel* const level = levels[i];
    const std::int32_t bestRank = RankOf(level->best.load(std::memory_order_acquire), level->points);
    if (bestRank == skipAt[i] && bestRank > 0) {
      const std::int64_t holder = level->run.bestOrdinal.load(std::memory_order_relaxed);
      if (ordinal < holder) until = std::min(until, holder);
    }
    if (LevelOpenFor(*level, skipAt[i], ordinal)) {
      activeLevels[active++] = level;
    } else {
      solved += level->best.load(std::memory_order_relaxed) >= level->points;
    }
  }
  e->activeCount = active;
  e->activeSolved = solved;
  e->activeSize = size;
  e->activeChanges = changes;
  e->activeFrom = ordinal;
  e->activeUntil = until;
  return active;
}

// The test inline, twice per candidate; the gathering out of line, where a
// best, the size or the range changed.
inline std::int32_t ActiveLevels(CEvaluation* e, std::int32_t size, std::int64_t ordinal) {
  const std::uint64_t changes = e->levelState->bestChanges.load(std::memory_order_acquire);
  if (e->activeSize == size && e->activeChanges == changes && ordinal >= e->activeFrom &&
      ordinal < e->activeUntil) {
    return e->activeCount;
  }
  return GatherActiveLevels(e, size, ordinal, changes);
}

// The walks of the levels not gathered, counted as skipped.
inline void CountInactive(const CEvaluation* e, CWorkStats* stats) {
  stats->solvedSkips += e->activeSolved;
  stats->dominatedSkips += e->levelCount - e->activeCount - e->activeSolved;
}

// A stream already walked scores here what it scored there, which was
// reported; it can only matter where this candidate, enumerated before the
// holder of a level's best, would win a tie, and only if the walker came
// after it too. With one thread the holder always came first.
bool TieOpen(const CEvaluation* e, std::int32_t active) {
  for (std::int32_t i = 0; i < active; ++i) {
    const CZorbelLevel& level = *e->activeLevels[i];
    if (level.best.load(std::memory_order_acquire) > 0 &&
        e->pendingOrdinal < level.run.bestOrdinal.load(std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

// Lookup, walks and reports of the pending candidate.
void FinishPending(CEvaluation* e, CWorkStats* stats) {
  e->pendingValid = false;
  const std::int32_t size = e->pending.Size();
  const std::int32_t active = ActiveLevels(e, size, e->pendingOrdinal);
  CountInactive(e, stats);
  if (active == 0) return;
  const CFingerprint& print = e->pendingPrint;
  CSeenStreams* const seen = e->seenStreams;
  std::atomic<std::uint64_t>* bucket = seen ? seen->BucketOf(print) : nullptr;
  if (bucket) {
    const std::int64_t walker = seen->Find(bucket, print);
    if (walker >= 0 && (!TieOpen(e, active) || seen->WalkedBefore(walker, e->pendingOrdinal))) {
      stats->seenSkips += active;
      return;
    }
    if (e->pendingOrdinal >= e->walkerBoundHeld) e->walkerBoundHeld = seen->RaiseWalkerBound(e->pendingOrdinal);
  }

  WalkSteps(e->pendingStream, e->facings, e->visitMarks, e->activeLevels, active, e->activeCollected);
  stats->walks += active;
  stats->moves += static_cast<std::int64_t>(active) * e->pendingStream.steps;
  for (std::int32_t i = 0; i < active; ++i) {
    CZorbelLevel& level = *e->activeLevels[i];
    const std::int32_t score = Score(level, e->activeCollected[i], size);
    if (BeatsBest(level, score, e->pendingOrdinal)) e->report(*e->run, level, score, e->pending, e->pendingOrdinal);
  }
  if (bucket) seen->Insert(bucket, print, e->pendingOrdinal);
}

}  // namespace

bool StartEvaluation(CEvaluation* e, CExpander* expander, const CProgram& candidate, std::int64_t ordinal,
                     CWorkStats* stats) {
  ++stats->evaluated;
  // Best scores only grow: with no level open now, none is when this
  // candidate's turn to be walked comes.
  if (ActiveLevels(e, candidate.Size(), ordinal) == 0) {
    CountInactive(e, stats);
    return false;
  }

  ExpandSteps(expander, candidate);
  const CFingerprint print = FingerprintOf(expander->stream.rotations, expander->stream.steps);
  if (e->seenStreams) __builtin_prefetch(e->seenStreams->BucketOf(print));
  if (e->pendingValid) FinishPending(e, stats);

  std::swap(expander->stream, e->pendingStream);
  e->pendingPrint = print;
  e->pendingOrdinal = ordinal;
  CopyPending(&e->pending, candidate);
  e->pendingValid = true;
  return true;
}

void FlushEvaluation(CEvaluation* e, CWorkStats* stats) {
  if (e->pendingValid) FinishPending(e, stats);
}
