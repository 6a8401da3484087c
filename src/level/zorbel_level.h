// One puzzle level: the board read from its level file and the tables that
// turn simulation into one table lookup per command.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/commands.h"

// The 25 by 25 playing area sits inside a one-cell border of walls.
constexpr int kBoardSide = 27;
constexpr int kCellCount = kBoardSide * kBoardSide;  // 729
constexpr int kPlayRows = 25;
constexpr int kStatesPerCell = 16;  // 4 directions x 4 command slots
constexpr int kMoveTableSize = kCellCount * kStatesPerCell;  // 11,664

static_assert(kMoveTableSize == 11664, "move table holds 16 entries per cell");
static_assert(kMoveTableSize < 32768, "a position state fits in 16 bits");

// Values of the value grid.
constexpr std::int32_t kValueEmpty = 0;
constexpr std::int32_t kValueTrap = 1;
constexpr std::int32_t kValueTarget = -1;

inline constexpr int CellIndex(int row, int column) { return kBoardSide * row + column; }
// The map is stored column-major, the transpose of every other cell index.
inline constexpr int MapIndex(int row, int column) { return kBoardSide * column + row; }
inline constexpr std::int32_t StateOf(int cell, int direction) { return cell * 16 + direction * 4; }
inline constexpr int CellOf(std::int32_t state) { return state >> 4; }

// Step table: for each cell and direction, the cell reached by one step in
// that direction, as cell * 4 in the low 12 bits, with what the step entered
// in the bits above. A walk keeps the cell and the direction apart, so the
// table needs 4 entries a cell rather than 16 and stays in the first-level
// cache for several levels at once.
constexpr std::uint16_t kStepCellMask = 0x0fff;
constexpr std::uint16_t kEnteredTarget = 0x1000;
constexpr std::uint16_t kEnteredTrap = 0x2000;
constexpr std::uint16_t kEnteredMask = kEnteredTarget | kEnteredTrap;
static_assert((kCellCount - 1) * 4 <= kStepCellMask, "cell * 4 fits below the entered bits");
constexpr int kMaxMaskTargets = 64;

// A level file's text already in memory.
struct CLevelText {
  const std::string& text;
};

// Aligned to cache lines: its best score is written while other threads read
// the tables of its neighbours.
class alignas(64) CZorbelLevel {
 public:
  // Reads the level file at inputPath and builds the tables. Throws
  // CStartupError (core/startup_error.h) naming the file when it is unusable.
  CZorbelLevel(const std::string& tag, const std::string& inputPath, const std::string& outputPath);
  // The same from the text of a level file, for tests and fuzzing.
  CZorbelLevel(const std::string& tag, const CLevelText& text, const std::string& outputPath);

  void InitLevel();
  // Reads a regular file only: a FIFO would block, a folder has no rows.
  void LoadLevelFile(const std::string& path);
  // where names the text in messages.
  void LoadLevelText(const std::string& text, const std::string& where);
  void BuildMoveTable();
  // The tables of the fast walk, derived from the map and the value grid.
  void BuildStepTable();

  // The board, as read from the level file; read-only after construction.
  std::int32_t targetCount;              // number of 'o' cells
  std::int32_t startState;               // start cell facing up, as a position state
  std::int32_t points;                   // 'points' from the level file
  std::int32_t maxsize;                  // 'maxsize' from the level file
  char map[kCellCount];                  // by MapIndex: '#', '.', 'o', 'x'

  // Tables derived from the board, read by every thread without a lock.
  std::int32_t moveTable[kMoveTableSize];  // next state at index state + command code
  std::int32_t valueGrid[kCellCount];    // by cell: 1 trap, -1 target, 0 otherwise
  // A normalised stream is a series of turn runs each followed by a step, so
  // one lookup per step serves the walk: entry cell * 4 + direction.
  std::uint16_t stepTable[kCellCount * 4];
  // Bit number of each target cell within a segment's collected set.
  std::uint8_t targetBit[kCellCount];

  // Where results go: the name printed in result lines and the solution file.
  std::string tag;
  std::string outputPath;

  // The one field written during the search: raised only by the reporter,
  // under its lock; every thread reads it without one for its skip tests.
  std::atomic<std::int32_t> best;
};
