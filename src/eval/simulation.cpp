#include "eval/simulation.h"

#include <algorithm>
#include <cstring>

#include "app/settings.h"
#include "app/worker.h"
#include "eval/expansion.h"
#include "eval/fingerprint.h"
#include "eval/report.h"

std::int32_t SimulateLevel(const CZorbelLevel& level, const std::uint8_t* stream,
                           std::int32_t length, std::int32_t* visitMarks) {
  std::memset(visitMarks, 0, sizeof(std::int32_t) * kCellCount);
  const std::int32_t* moves = level.moveTable;
  std::int32_t state = level.startState;
  int cell = CellOf(state);
  std::int32_t current = 0;
  std::int32_t bestRun = 0;
  std::int32_t generation = 1;
  for (std::int32_t i = 0; i < length; ++i) {
    state = moves[state + stream[i]];
    const int next = CellOf(state);
    if (next == cell) continue;  // turns and blocked steps
    cell = next;
    const std::int32_t value = level.valueGrid[cell];
    if (value == kValueTrap) {
      bestRun = std::max(bestRun, current);
      current = 0;
      ++generation;
    } else if (value == kValueTarget && visitMarks[cell] != generation) {
      visitMarks[cell] = generation;
      ++current;
    }
  }
  return std::max(bestRun, current);
}

std::int32_t Score(const CZorbelLevel& level, std::int32_t collected, std::int32_t size) {
  if (collected == level.targetCount) return level.maxsize * level.points / size;
  return level.points / (2 * level.targetCount) * collected;
}

void EvaluateCandidateReference(CSearchWorker* w) {
  ExpandProgram(w);
  const std::int32_t size = w->lengthA + w->lengthB + w->lengthC + w->lengthD + 4;
  std::int64_t walks = 0;
  for (const auto& levelPointer : g_Levels) {
    CZorbelLevel& level = *levelPointer;
    if (level.best.load(std::memory_order_relaxed) >= level.points) continue;
    const std::int32_t collected = SimulateLevel(level, w->stream, w->streamLength, w->visitMarks);
    ++walks;
    ReportResult(level, Score(level, collected, size), size, w);
  }
  ++w->evaluatedCount;
  w->walkCount += walks;
  w->moveCount += walks * w->streamLength;
}

namespace {

// K levels walked side by side: their state chains are independent, so their
// dependent table loads overlap. Each level's collected set of the current
// segment is a bit mask of its targets, its size counted beside it (a
// population count would be a library call on the CPUs the build targets).
template <int K>
void MaskWalk(const CZorbelLevel* const* levels, const std::uint8_t* rotations, std::int32_t steps,
              std::int32_t* collected) {
  const std::uint16_t* table[K];
  const std::uint8_t* targetBit[K];
  std::uint32_t cell[K];       // cell * 4
  std::uint32_t direction[K];
  std::uint64_t segment[K];  // targets entered in the current segment
  std::int32_t count[K];     // and how many they are
  std::int32_t targets[K];
  std::int32_t bestRun[K];
  bool complete[K];
  int open = K;
  for (int k = 0; k < K; ++k) {
    table[k] = levels[k]->stepTable;
    targetBit[k] = levels[k]->targetBit;
    cell[k] = static_cast<std::uint32_t>(CellOf(levels[k]->startState) * 4);
    direction[k] = 0;
    segment[k] = 0;
    count[k] = 0;
    targets[k] = levels[k]->targetCount;
    bestRun[k] = 0;
    complete[k] = false;
  }
  for (std::int32_t i = 0; i < steps; ++i) {
    const std::uint8_t rotation = rotations[i];
    std::uint16_t entry[K];
    unsigned entered = 0;
    for (int k = 0; k < K; ++k) {
      direction[k] = (direction[k] + rotation) & 3;
      entry[k] = table[k][cell[k] + direction[k]];
      cell[k] = entry[k] & kStepCellMask;
      entered |= entry[k];
    }
    if (!(entered & kEnteredMask)) continue;
    for (int k = 0; k < K; ++k) {
      if (!(entry[k] & kEnteredMask) || complete[k]) continue;
      if (entry[k] & kEnteredTarget) {
        const std::uint64_t bit = std::uint64_t{1} << targetBit[k][cell[k] >> 2];
        if (segment[k] & bit) continue;
        segment[k] |= bit;
        // Every target in one segment: the count cannot rise any more.
        if (++count[k] == targets[k]) {
          complete[k] = true;
          if (--open == 0) goto done;
        }
      } else {
        bestRun[k] = std::max(bestRun[k], count[k]);
        segment[k] = 0;
        count[k] = 0;
      }
    }
  }
done:
  for (int k = 0; k < K; ++k) {
    collected[k] = complete[k] ? targets[k] : std::max(bestRun[k], count[k]);
  }
}

// Levels with more targets than a mask holds: visit marks by segment generation.
std::int32_t MarkWalk(const CZorbelLevel& level, const std::uint8_t* rotations, std::int32_t steps,
                      std::int32_t* visitMarks) {
  std::memset(visitMarks, 0, sizeof(std::int32_t) * kCellCount);
  std::uint32_t at = static_cast<std::uint32_t>(CellOf(level.startState) * 4);
  std::uint32_t direction = 0;
  std::int32_t current = 0, bestRun = 0, generation = 1;
  for (std::int32_t i = 0; i < steps; ++i) {
    direction = (direction + rotations[i]) & 3;
    const std::uint16_t entry = level.stepTable[at + direction];
    at = entry & kStepCellMask;
    if (!(entry & kEnteredMask)) continue;
    const int cell = static_cast<int>(at >> 2);
    if (entry & kEnteredTarget) {
      if (visitMarks[cell] != generation) {
        visitMarks[cell] = generation;
        if (++current == level.targetCount) return current;
      }
    } else {
      bestRun = std::max(bestRun, current);
      current = 0;
      ++generation;
    }
  }
  return std::max(bestRun, current);
}

}  // namespace

// The best score that no candidate of this size or larger can beat: the full
// score shrinks with the size, a partial one is at most one target short.
std::int32_t SkipThreshold(const CZorbelLevel& level, std::int32_t size) {
  std::int32_t beyond = level.maxsize * level.points / size;
  if (level.targetCount > 0) {
    beyond = std::max(beyond, level.points / (2 * level.targetCount) * (level.targetCount - 1));
  }
  return std::min(level.points, beyond);
}

void WalkSteps(const CStepString& stream, std::int32_t* visitMarks, const CZorbelLevel* const* levels,
               std::int32_t count, std::int32_t* collected) {
  const std::uint8_t* rotations = stream.rotations;
  const std::int32_t steps = stream.steps;
  // Group the mask-walked levels by four; the others walk alone.
  const CZorbelLevel* group[4];
  std::int32_t groupSlot[4];
  std::int32_t groupCollected[4];
  int grouped = 0;
  auto flush = [&]() {
    switch (grouped) {
      case 4: MaskWalk<4>(group, rotations, steps, groupCollected); break;
      case 3: MaskWalk<3>(group, rotations, steps, groupCollected); break;
      case 2: MaskWalk<2>(group, rotations, steps, groupCollected); break;
      case 1: MaskWalk<1>(group, rotations, steps, groupCollected); break;
      default: break;
    }
    for (int k = 0; k < grouped; ++k) collected[groupSlot[k]] = groupCollected[k];
    grouped = 0;
  };
  for (std::int32_t i = 0; i < count; ++i) {
    const CZorbelLevel& level = *levels[i];
    if (level.targetCount == 0) {
      collected[i] = 0;  // nothing to collect: every walk is a full collection
    } else if (level.targetCount > kMaxMaskTargets) {
      collected[i] = MarkWalk(level, rotations, steps, visitMarks);
    } else {
      group[grouped] = &level;
      groupSlot[grouped] = i;
      if (++grouped == 4) flush();
    }
  }
  flush();
}

namespace {

// The per-level skip thresholds of this size.
inline void UpdateSkipAt(CSearchWorker* w, std::int32_t size) {
  if (w->skipAtSize == size) return;
  const std::size_t levelCount = g_Levels.size();
  for (std::size_t i = 0; i < levelCount; ++i) w->skipAt[i] = SkipThreshold(*g_Levels[i], size);
  w->skipAtSize = size;
}

// Whether a candidate of this size can still improve some level.
bool AnyLevelOpen(CSearchWorker* w, std::int32_t size) {
  UpdateSkipAt(w, size);
  const std::size_t levelCount = g_Levels.size();
  for (std::size_t i = 0; i < levelCount; ++i) {
    if (g_Levels[i]->best.load(std::memory_order_relaxed) < w->skipAt[i]) return true;
  }
  return false;
}

// The levels that a candidate of this size can still improve, into activeLevels.
std::int32_t GatherActiveLevels(CSearchWorker* w, std::int32_t size) {
  const std::int32_t levelCount = static_cast<std::int32_t>(g_Levels.size());
  UpdateSkipAt(w, size);
  std::int32_t active = 0;
  for (std::int32_t i = 0; i < levelCount; ++i) {
    if (g_Levels[i]->best.load(std::memory_order_relaxed) < w->skipAt[i]) {
      w->activeLevels[active++] = g_Levels[i].get();
    }
  }
  return active;
}

// Lookup, walks and reports of the pending candidate.
void FinishPending(CSearchWorker* w) {
  w->pendingValid = false;
  const std::int32_t size = w->pendingSize;
  const std::int32_t active = GatherActiveLevels(w, size);
  if (active == 0) return;
  const CFingerprint& print = w->pendingPrint;
  std::atomic<std::uint64_t>* bucket = w->seenStreams ? w->seenStreams->BucketOf(print) : nullptr;
  if (bucket && CSeenStreams::Find(bucket, print)) return;

  WalkSteps(w->pendingStream, w->visitMarks, w->activeLevels, active, w->activeCollected);
  w->walkCount += active;
  w->moveCount += static_cast<std::int64_t>(active) * w->pendingStream.steps;
  const CCandidateView candidate{w->pendingA, w->pendingLengthA, w->pendingB, w->pendingLengthB,
                                 w->pendingC, w->pendingLengthC, w->pendingD, w->pendingLengthD};
  for (std::int32_t i = 0; i < active; ++i) {
    CZorbelLevel& level = *w->activeLevels[i];
    ReportCandidate(level, Score(level, w->activeCollected[i], size), size, candidate);
  }
  if (bucket) CSeenStreams::Insert(bucket, print);
}

inline void KeepPart(std::uint8_t* to, std::int32_t* toLength, const std::uint8_t* from, std::int32_t length) {
  std::memcpy(to, from, static_cast<std::size_t>(length));
  *toLength = length;
}

}  // namespace

void StartEvaluation(CSearchWorker* w) {
  const std::int32_t size = w->lengthA + w->lengthB + w->lengthC + w->lengthD + 4;
  ++w->evaluatedCount;
  // Best scores only grow: with no level open now, none is when this
  // candidate's turn to be walked comes.
  if (!AnyLevelOpen(w, size)) return;

  ExpandSteps(w);
  const CFingerprint print = FingerprintOf(w->stepStream.rotations, w->stepStream.steps);
  if (w->seenStreams) __builtin_prefetch(w->seenStreams->BucketOf(print));
  if (w->pendingValid) FinishPending(w);

  std::swap(w->stepStream, w->pendingStream);
  w->pendingPrint = print;
  w->pendingSize = size;
  KeepPart(w->pendingA, &w->pendingLengthA, w->partA, w->lengthA);
  KeepPart(w->pendingB, &w->pendingLengthB, w->partB, w->lengthB);
  KeepPart(w->pendingC, &w->pendingLengthC, w->partC, w->lengthC);
  KeepPart(w->pendingD, &w->pendingLengthD, w->partD, w->lengthD);
  w->pendingValid = true;
}

void FlushEvaluation(CSearchWorker* w) {
  if (w->pendingValid) FinishPending(w);
}

void EvaluateCandidate(CSearchWorker* w) {
  StartEvaluation(w);
  FlushEvaluation(w);
}
