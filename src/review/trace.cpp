/*
 * Walks a command stream through a level's move table and keeps each state, from which the
 * pictures and the gallery page are drawn. One pass records the states, blocked steps, trap
 * entries and the targets of each segment; a second pass picks the best segment.
 */
#include "review/trace.h"

#include <stdexcept>
#include <string>

#include "level/zorbel_level.h"

CWalkTrace TraceWalk(const CZorbelLevel& level, const std::uint8_t* stream, std::int32_t length) {
  CWalkTrace trace;
  trace.states.reserve(static_cast<std::size_t>(length > 0 ? length : 0) + 1);
  std::int32_t state = level.startState;
  auto record = [&]() { trace.states.push_back({CellOf(state), (state >> 2) & 3}); };
  record();
  trace.segments.push_back({0, {}, {}});
  // The generation marks of the search's walk, kept here as the segment that
  // last counted each cell.
  std::vector<std::int32_t> countedIn(kCellCount, -1);
  for (std::int32_t i = 0; i < length; ++i) {
    const std::uint8_t code = stream[i];
    if (code > kCmdStep) {
      throw std::invalid_argument("command code " + std::to_string(code) + " at position " + std::to_string(i) +
                                  " is not l, r or s");
    }
    const std::int32_t before = state;
    state = level.moveTable[state + code];
    record();
    if (code == kCmdStep && state == before) trace.blockedSteps.push_back(i);
    const int cell = CellOf(state);
    // Turns and blocked steps stay on their cell, so turning on a trap or a target does not enter
    // it again.
    if (cell == CellOf(before)) continue;
    const std::int32_t value = level.valueGrid[cell];
    if (value == kValueTrap) {
      trace.trapEntries.push_back(i);
      trace.segments.push_back({i + 1, {}, {}});
    } else if (value == kValueTarget) {
      const std::int32_t segment = static_cast<std::int32_t>(trace.segments.size()) - 1;
      // A target counts once in a segment but again after a trap: marked 0, it is new to segment
      // 1.
      if (countedIn[cell] != segment) {
        countedIn[cell] = segment;
        trace.segments.back().targets.push_back(cell);
        trace.segments.back().targetCommands.push_back(i);
      }
    }
  }
  for (std::size_t k = 0; k < trace.segments.size(); ++k) {
    const std::int32_t count = static_cast<std::int32_t>(trace.segments[k].targets.size());
    // Only a larger count replaces the best: counts 3, 5, 5 give segment 1.
    if (count > trace.collected) {
      trace.collected = count;
      trace.bestSegment = static_cast<std::int32_t>(k);
    }
  }
  return trace;
}
