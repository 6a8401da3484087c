// One puzzle level: the board read from its level file and the tables that
// turn simulation into one table lookup per command.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "core/commands.h"
#include "level/levels_run_state.h"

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
// cache for several levels at once. An entry is also the index of the next
// lookup as it stands: the table holds a copy of itself at each entered bit,
// so that the walk's chain of dependent loads needs no mask. Only the rows
// of the cells an entered bit names are read from the copies.
constexpr std::uint16_t kStepCellMask = 0x0fff;
constexpr std::uint16_t kEnteredTarget = 0x1000;
constexpr std::uint16_t kEnteredTrap = 0x2000;
constexpr std::uint16_t kEnteredMask = kEnteredTarget | kEnteredTrap;
static_assert((kCellCount - 1) * 4 <= kStepCellMask, "cell * 4 fits below the entered bits");
constexpr int kStepTableSize = kEnteredTrap + kCellCount * 4;
constexpr int kMaxMaskTargets = 64;
// The bit number of a cell that is not a target: one past the last, so that
// a table of 65 masks gives such a cell the empty one.
constexpr std::uint8_t kNoTargetBit = kMaxMaskTargets;

// A level file's text already in memory.
struct CLevelText {
  const std::string& text;
};

class CZorbelLevel;

// The run's own state of a level beside its best score: what the search
// needs to decide ties and to notice changes, none of it part of the level
// file. Written with best, by the reporter under its lock (SetBest).
struct CLevelRunState {
  // The candidate ordinal of the program holding best, so that among
  // programs of equal rank the one enumerated first wins whatever the order
  // of threads and processes; 0 when no tie may replace it (none yet, or a
  // best read back from a file whose program the search never enumerates).
  std::atomic<std::int64_t> bestOrdinal;
};

// How the search ranks a score on a level: anything at or above points is
// points, since the level is solved by the first program that gets there.
inline std::int32_t RankOf(std::int32_t score, std::int32_t points) { return score < points ? score : points; }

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

  // The fields the level record is made of, in its order: the board as
  // read from the level file, read-only after construction, but for best.
  std::int32_t targetCount;              // number of 'o' cells
  std::int32_t startState;               // start cell facing up, as a position state
  // The one state written during the search: by the reporter, under its
  // lock; every thread reads it without one for its skip tests. It shares
  // a cache line with the fields those tests read beside it, so that a
  // candidate's tests touch one line of each level, not two pages: it is
  // written only on an improvement.
  std::atomic<std::int32_t> best;
  std::int32_t points;                   // 'points' from the level file
  std::int32_t maxsize;                  // 'maxsize' from the level file

  // What the search adds to the record, on the same cache line.
  CLevelRunState run;
  // What each target of a partial collection scores, points / (2 * targets)
  // (0 without targets): the division is done once, not per walk.
  std::int32_t pointsPerTarget;

  // Tables derived from the board, read by every thread without a lock.
  std::int32_t moveTable[kMoveTableSize];  // next state at index state + command code
  std::int32_t valueGrid[kCellCount];    // by cell: 1 trap, -1 target, 0 otherwise
  char map[kCellCount];                  // by MapIndex: '#', '.', 'o', 'x'
  // A normalised stream is a series of turn runs each followed by a step, so
  // one lookup per step serves the walk: entry cell * 4 + direction, plus
  // the entered bits of the step before.
  std::uint16_t stepTable[kStepTableSize];
  // The same without the trap bits, walked while the current segment holds
  // no target: a trap entered then resets nothing, and a step that enters
  // nothing of interest takes no accounting. Most steps of most walks are
  // taken so, and on trap-strewn boards half the entries are such traps.
  std::uint16_t stepTableNoTraps[kStepTableSize];
  // Bit number of each target cell within a segment's collected set;
  // kNoTargetBit for every other cell.
  std::uint8_t targetBit[kCellCount];

  // Where results go: the name printed in result lines and the solution file.
  std::string tag;
  std::string outputPath;
  // The level file it was read from ("" when built from text): the run
  // never writes over it.
  std::string inputPath;

  // What the level file holds that its author probably did not mean (lines
  // of the board that are not 25 characters, a second start cell), each a
  // message naming the file. The level reads as the format says; whoever
  // loads it shows these as warnings.
  std::vector<std::string> fileWarnings;
};

// Makes a program of this score and ordinal the level's best; callers hold
// the lock of the reporter. Readers without the lock load the score first
// and then the ordinal, so the ordinal goes first: a reader that sees the
// new score sees its ordinal too. One that sees an older score with a newer
// ordinal decides as the new best would wherever it matters, since ranks
// never fall and a newer ordinal of the same rank is smaller. The other
// order let a reader see the new score with the old, lower ordinal, and
// drop a program of equal rank enumerated before the new holder.
//
// Every change of a best also counts in the run's levels.bestChanges, after
// the stores: a reader that finds the count unchanged may keep what it
// concluded from the bests before, which can only have been too open (bests
// rise, and a tie's ordinal falls), never too closed.
inline void SetBest(CLevelsRunState& levels, CZorbelLevel& level, std::int32_t score, std::int64_t ordinal) {
  level.run.bestOrdinal.store(ordinal, std::memory_order_relaxed);
  level.best.store(score, std::memory_order_release);
  levels.bestChanges.fetch_add(1, std::memory_order_release);
}

// True when a program of this score and candidate ordinal would take the
// level's best: a higher rank, or the same positive rank with a lower
// ordinal. With one thread ordinals only rise, so only a higher score wins.
inline bool BeatsBest(const CZorbelLevel& level, std::int32_t score, std::int64_t ordinal) {
  const std::int32_t rank = RankOf(score, level.points);
  const std::int32_t bestRank = RankOf(level.best.load(std::memory_order_acquire), level.points);
  if (rank != bestRank) return rank > bestRank;
  return rank > 0 && ordinal > 0 && ordinal < level.run.bestOrdinal.load(std::memory_order_relaxed);
}

// True when some candidate of ordinal `ordinal` whose rank is at most
// `reachable` could still take the level's best.
inline bool LevelOpenFor(const CZorbelLevel& level, std::int32_t reachable, std::int64_t ordinal) {
  const std::int32_t bestRank = RankOf(level.best.load(std::memory_order_acquire), level.points);
  if (bestRank != reachable) return bestRank < reachable;
  return bestRank > 0 && ordinal < level.run.bestOrdinal.load(std::memory_order_relaxed);
}

// The process-wide level list, in configuration order: filled once at
// start-up, and from then on only each level's best score changes.
extern std::vector<boost::shared_ptr<CZorbelLevel>> g_Levels;
