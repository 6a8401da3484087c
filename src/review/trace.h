// The walk of a command stream through a level, every state kept, for
// drawing and checking what a program does.
#pragma once

#include <cstdint>
#include <vector>

class CZorbelLevel;

// A position: the cell (27 * row + column on the bordered board) and the
// direction the robot faces (0 up, 1 right, 2 down, 3 left).
struct CWalkState {
  int cell;
  int direction;
};

// A trap-delimited part of the walk. The first begins with the walk; each
// trap entry ends one and begins the next, the trap cell belonging to the
// new one.
struct CWalkSegment {
  std::int32_t firstState;    // index in CWalkTrace::states where it begins: 0, or on the trap
  std::vector<int> targets;   // distinct target cells, in the order first entered
  std::vector<std::int32_t> targetCommands;  // for each of them, the index of the command that entered it
};

struct CWalkTrace {
  // states[0] is the start; states[i + 1] the state after command i.
  std::vector<CWalkState> states;
  std::vector<std::int32_t> blockedSteps;  // indices of the `s` commands that met a wall
  std::vector<std::int32_t> trapEntries;   // indices of the commands that entered a trap
  std::vector<CWalkSegment> segments;      // trapEntries.size() + 1 of them
  std::int32_t bestSegment = 0;            // the first segment holding `collected` targets
  std::int32_t collected = 0;              // the walk's collected count, as the search scores it
};

// Replays codes 0 l, 1 r, 2 s through the level's move table as the search's
// walk does. Throws std::invalid_argument for any other code: an unexpanded
// stream would index the table outside its commands.
CWalkTrace TraceWalk(const CZorbelLevel& level, const std::uint8_t* stream, std::int32_t length);
