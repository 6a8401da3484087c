#include "eval/simulation.h"

#include <algorithm>
#include <cstring>

#include "app/settings.h"
#include "app/worker.h"
#include "eval/expansion.h"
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

void EvaluateCandidate(CSearchWorker* w) {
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
  w->commandCount += walks * w->streamLength;
}
