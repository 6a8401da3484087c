// Turning a walk's collected count into a level's score.
#pragma once

#include <cstdint>

#include "level/zorbel_level.h"

// maxsize * points / size for a full collection, else
// points / (2 * targets) * collected, in 32-bit integer arithmetic. Called
// for every level walk: only a full collection divides.
inline std::int32_t Score(const CZorbelLevel& level, std::int32_t collected, std::int32_t size) {
  if (collected == level.targetCount) return level.maxsize * level.points / size;
  return level.pointsPerTarget * collected;
}

// A level whose best has reached this needs no walk at this size or any
// larger one: it is points, or the largest score a candidate of this size or
// larger can reach if that is lower.
std::int32_t SkipThreshold(const CZorbelLevel& level, std::int32_t size);
