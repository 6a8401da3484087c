#include "eval/score.h"

#include <algorithm>

#include "level/zorbel_level.h"

// The best score that no candidate of this size or larger can beat: the full
// score shrinks with the size, a partial one is at most one target short.
std::int32_t SkipThreshold(const CZorbelLevel& level, std::int32_t size) {
  std::int32_t beyond = level.maxsize * level.points / size;
  if (level.targetCount > 0) {
    beyond = std::max(beyond, level.points / (2 * level.targetCount) * (level.targetCount - 1));
  }
  return std::min(level.points, beyond);
}

