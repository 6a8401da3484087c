// Fixtures for reading solution files back: levels on disk, programs from
// letters, solution texts built line by line.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/program.h"
#include "level/zorbel_level.h"
#include "test_support.h"

namespace zt {

// Writes the level file <tag>.txt into dir and loads it; its solution file is <tag>.sol.txt.
inline std::unique_ptr<CZorbelLevel> MakeLevel(const CTempDir& dir, const std::string& tag,
                                               const std::vector<std::string>& rows, int points, int maxsize) {
  WriteFile(dir.File(tag + ".txt"), LevelText(rows, points, maxsize));
  return std::make_unique<CZorbelLevel>(tag, dir.File(tag + ".txt"), dir.File(tag + ".sol.txt"));
}

// Column 10: a trap in row 7, targets in rows 8, 9 and 11, the start in row
// 10 facing up; points 1000, maxsize 20.
inline std::vector<std::string> ColumnBoard() {
  std::vector<std::string> rows = EmptyBoard();
  rows[6][9] = '*';
  rows[7][9] = 'o';
  rows[8][9] = 'o';
  rows[9][9] = 'u';
  rows[10][9] = 'o';
  return rows;
}

// The level's map as a solution file shows it: 25 rows of # . o x.
inline std::vector<std::string> MapRows(const CZorbelLevel& level) {
  std::vector<std::string> rows(kPlayRows, std::string(kPlayRows, ' '));
  for (int r = 1; r <= kPlayRows; ++r) {
    for (int c = 1; c <= kPlayRows; ++c) rows[r - 1][c - 1] = level.map[MapIndex(r, c)];
  }
  return rows;
}

// A solution file's text, every line ended by "\n".
inline std::string SolutionText(const std::string& score, const std::string& body, const std::string& main,
                                const std::vector<std::string>& map) {
  std::string text = score + "\n" + body + "\n" + main + "\n\n";
  for (const std::string& row : map) text += row + "\n";
  return text;
}

}  // namespace zt
