// Replaying a program read back from a file: the stream it expands to and
// the score it earns on a level, by the plain path the search's fast path is
// tested against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/program.h"

class CZorbelLevel;

struct CReplay {
  bool ok = false;
  std::string reason;             // why the program cannot be replayed, when !ok
  std::int64_t streamLength = 0;  // commands of the expanded stream
  std::int32_t collected = 0;     // targets collected in the best segment of the walk
  std::int32_t score = 0;
};

// Expands the program to at least maximumDepth commands (ExpandProgram),
// walks the level (SimulateLevel) and scores the walk (Score). A program from
// a file need not be canonical, and need not be safe: one whose expansion
// could not end, or whose stream could not be held, is refused with the
// reason before anything is expanded. Not for use while a search runs: it
// borrows the process-wide settings for the time of the expansion.
// With stream, the expanded stream is also handed back (codes 0 to 2).
CReplay ReplayProgram(const CProgram& program, const CZorbelLevel& level, std::int32_t maximumDepth,
                      std::vector<std::uint8_t>* stream = nullptr);
