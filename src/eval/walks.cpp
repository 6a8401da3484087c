#include "eval/walks.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "eval/step_expansion.h"
#include "level/zorbel_level.h"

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

namespace {

// The step table shifted to a direction's entries (offset: the direction
// in bytes, twice the direction), so that a cell * 4 picks the entry: the
// shift is known before the cell arrives from the load before, which leaves
// the chain of dependent loads one load a step. Left to itself the compiler
// adds the direction to the cell instead, on that chain; the empty asm keeps
// the sum apart.
inline const std::uint16_t* Facing(const std::uint16_t* table, std::uint32_t offset) {
  const std::uint16_t* shifted =
      reinterpret_cast<const std::uint16_t*>(reinterpret_cast<const unsigned char*>(table) + offset);
  asm("" : "+r"(shifted));
  return shifted;
}

// The direction of every step, as the byte offset Facing takes: the running
// sum of the rotations, mod 4, computed once for all the levels a stream is
// walked on, 16 steps at a time. Reads and writes up to the next multiple
// of 16 past steps.
void FacingsOf(const std::uint8_t* rotations, std::int32_t steps, std::uint8_t* facings) {
#if defined(__SSE2__)
  const __m128i three = _mm_set1_epi8(3);
  __m128i carry = _mm_setzero_si128();  // the direction before the block, in every byte
  for (std::int32_t i = 0; i < steps; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rotations + i));
    // Sums of at most 16 rotations of 3 and a carry of 3 fit in a byte.
    x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
    x = _mm_and_si128(_mm_add_epi8(x, carry), three);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(facings + i), _mm_add_epi8(x, x));
    const __m128i last = _mm_srli_si128(x, 15);
    carry = _mm_shuffle_epi32(_mm_shufflelo_epi16(_mm_unpacklo_epi8(last, last), 0), 0);
  }
#else
  unsigned direction = 0;
  for (std::int32_t i = 0; i < steps; ++i) {
    direction = (direction + rotations[i]) & 3;
    facings[i] = static_cast<std::uint8_t>(direction * 2);
  }
#endif
}

// The mask of each target bit number, and none for kNoTargetBit.
constexpr struct CTargetMasks {
  std::uint64_t mask[kMaxMaskTargets + 1];
  constexpr CTargetMasks() : mask() {
    for (int bit = 0; bit < kMaxMaskTargets; ++bit) mask[bit] = std::uint64_t{1} << bit;
  }
} kTargetMasks;
constexpr const std::uint64_t* kTargetMask = kTargetMasks.mask;
constexpr int kEnteredTrapShift = 13;
static_assert(kEnteredTrap == 1 << kEnteredTrapShift, "the trap bit");

// K levels walked side by side: their state chains are independent, so their
// dependent table loads overlap. Each level's collected set of the current
// segment is a bit mask of its targets, its size counted beside it (a
// population count would be a library call on the CPUs the build targets).
// Directions: the facings FacingsOf wrote, or, where the stream's levels
// make a single group, the rotations, summed here beside the chain of loads
// (FacingsOf pays only when several groups read what it writes).
template <int K, bool FromRotations>
void MaskWalk(const CZorbelLevel* const* levels, const std::uint8_t* directions, std::int32_t steps,
              std::int32_t* collected) {
  // Each lane walks its level's table without trap bits while its segment
  // is empty, and the full one while it holds a target: the switch is made
  // where the count changes, off the path of the steps that enter nothing.
  const std::uint16_t* tables[K][2];
  const std::uint16_t* table[K];
  const std::uint8_t* targetBit[K];
  // The entry of the last step: cell * 4 and what it entered. Word-sized, so
  // that it indexes the next load as loaded, without a zero extension on the
  // chain.
  std::size_t cell[K];
  std::uint64_t segment[K];  // targets entered in the current segment
  std::int32_t count[K];     // and how many they are
  std::int32_t targets[K];
  std::int32_t bestRun[K];  // the largest count so far, the current segment's included
  for (int k = 0; k < K; ++k) {
    tables[k][0] = levels[k]->stepTableNoTraps;
    tables[k][1] = levels[k]->stepTable;
    table[k] = tables[k][0];
    targetBit[k] = levels[k]->targetBit;
    cell[k] = static_cast<std::size_t>(CellOf(levels[k]->startState) * 4);
    segment[k] = 0;
    count[k] = 0;
    targets[k] = levels[k]->targetCount;
    bestRun[k] = 0;
  }
  std::uint32_t facing = 0;
  for (std::int32_t i = 0; i < steps; ++i) {
    // Walls stop steps, never turns: every level faces the same way.
    facing = FromRotations ? (facing + 2u * directions[i]) & 6u : directions[i];
    unsigned entered = 0;
    for (int k = 0; k < K; ++k) {
      cell[k] = Facing(table[k], facing)[cell[k]];
      entered |= static_cast<unsigned>(cell[k]);
    }
    if (!(entered & kEnteredMask)) continue;
    // Something was entered: every lane is updated without a branch, since
    // which lane entered what follows no pattern the predictor could learn
    // (branches here cost more in mispredictions than the lanes' updates).
    // A lane that entered nothing resets nothing, and adds no bit: standing
    // on a target it did not just enter (its step blocked by a wall), it
    // entered it earlier in the same segment, since entering a trap would
    // have moved it, so the bit is in the set already.
    bool all = true;
    for (int k = 0; k < K; ++k) {
      const std::uint64_t entry = cell[k];
      const std::uint64_t keep = ((entry >> kEnteredTrapShift) & 1) - 1;  // none of the set after a trap, all of it otherwise
      const std::uint64_t grown = segment[k] | kTargetMask[targetBit[k][(entry & kStepCellMask) >> 2]];
      count[k] += grown != segment[k];
      bestRun[k] = std::max(bestRun[k], count[k]);
      segment[k] = grown & keep;
      count[k] &= static_cast<std::int32_t>(keep);
      table[k] = tables[k][count[k] != 0];
      all &= bestRun[k] == targets[k];
    }
    // Every target of every level in one segment: no count can rise any more.
    if (all) break;
  }
  for (int k = 0; k < K; ++k) collected[k] = std::max(bestRun[k], count[k]);
}

// The most levels one mask walk takes side by side: more lanes spill registers.
constexpr int kGroupLevels = 4;

// A group of one stream's levels, its directions as WalkSteps prepared them.
template <int K>
void WalkGroup(const CZorbelLevel* const* group, const CStepString& stream, const std::uint8_t* facings,
               bool oneGroup, std::int32_t* collected) {
  if (oneGroup) {
    MaskWalk<K, true>(group, stream.rotations, stream.steps, collected);
  } else {
    MaskWalk<K, false>(group, facings, stream.steps, collected);
  }
}

// Levels with more targets than a mask holds: visit marks by segment generation.
std::int32_t MarkWalk(const CZorbelLevel& level, const std::uint8_t* facings, std::int32_t steps,
                      std::int32_t* visitMarks) {
  std::memset(visitMarks, 0, sizeof(std::int32_t) * kCellCount);
  std::size_t at = static_cast<std::size_t>(CellOf(level.startState) * 4);  // word-sized, as in MaskWalk
  std::int32_t current = 0, bestRun = 0, generation = 1;
  for (std::int32_t i = 0; i < steps; ++i) {
    const std::uint16_t entry = Facing(level.stepTable, facings[i])[at];
    at = entry;
    if (!(entry & kEnteredMask)) continue;
    const int cell = static_cast<int>((at & kStepCellMask) >> 2);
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

void WalkSteps(const CStepString& stream, std::uint8_t* facings, std::int32_t* visitMarks,
               const CZorbelLevel* const* levels, std::int32_t count, std::int32_t* collected) {
  const std::int32_t steps = stream.steps;
  // One group of mask walks and nothing else: no facings are written.
  bool oneGroup = count <= kGroupLevels;
  for (std::int32_t i = 0; i < count && oneGroup; ++i) oneGroup = levels[i]->targetCount <= kMaxMaskTargets;
  if (!oneGroup) FacingsOf(stream.rotations, steps, facings);
  // Group the mask-walked levels by four; the others walk alone.
  const CZorbelLevel* group[kGroupLevels];
  std::int32_t groupSlot[kGroupLevels];
  std::int32_t groupCollected[kGroupLevels];
  int grouped = 0;
  auto flush = [&]() {
    switch (grouped) {
      case 4: WalkGroup<4>(group, stream, facings, oneGroup, groupCollected); break;
      case 3: WalkGroup<3>(group, stream, facings, oneGroup, groupCollected); break;
      case 2: WalkGroup<2>(group, stream, facings, oneGroup, groupCollected); break;
      case 1: WalkGroup<1>(group, stream, facings, oneGroup, groupCollected); break;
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
      collected[i] = MarkWalk(level, facings, steps, visitMarks);
    } else {
      group[grouped] = &level;
      groupSlot[grouped] = i;
      if (++grouped == kGroupLevels) flush();
    }
  }
  flush();
}

