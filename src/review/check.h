// Checking solution files against their levels: does each file still hold a
// program that earns its score on the level it names?
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CZorbelLevel;

struct CCheckRow {
  std::string tag;
  // "ok", "score differs", "map differs", "no file" or "unreadable: <reason>"
  // (not a regular file, not a solution file, or a program that cannot be replayed).
  std::string verdict;
  bool read = false;           // the file was read as a solution file: the fields below hold
  bool replayed = false;       // its program was replayed: scoreNow and collected hold
  std::int32_t fileScore = 0;  // line 1 of the file
  std::int32_t scoreNow = 0;   // the program's score on the level today
  std::int32_t size = 0;       // the program's size
  std::int32_t collected = 0;  // targets it collects in its best segment
  std::int32_t targets = 0;    // targets of the level
};

// Reads the solution file at path, replays its program on the level at the
// given depth and compares. A file whose map is not the level's says "map
// differs" before its score is compared: its score belongs to another level.
CCheckRow CheckSolution(const CZorbelLevel& level, const std::string& path, std::int32_t maximumDepth);

// One row per level under a header, columns aligned, "-" where a row has no
// value; every line ends with a line end.
std::string FormatCheckTable(const std::vector<CCheckRow>& rows);
