#include "level/zorbel_level.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/startup_error.h"

namespace {

// Row and column steps for directions up, right, down, left.
constexpr int kRowStep[4] = {-1, 0, 1, 0};
constexpr int kColumnStep[4] = {0, 1, 0, -1};

bool IsSpace(int ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// Closes the level file on every way out of the reader, errors included.
struct CFileCloser {
  std::FILE* file;
  ~CFileCloser() {
    if (file) std::fclose(file);
  }
};

}  // namespace

CZorbelLevel::CZorbelLevel(const std::string& tagText, const std::string& inputPath,
                           const std::string& outputPathText)
    : tag(tagText), outputPath(outputPathText) {
  InitLevel();
  LoadLevelFile(inputPath);
  BuildMoveTable();
  BuildStepTable();
}

void CZorbelLevel::InitLevel() {
  targetCount = 0;
  best.store(0, std::memory_order_relaxed);
  std::memset(map, '#', sizeof map);
}

void CZorbelLevel::LoadLevelFile(const std::string& path) {
  const std::string where = "level file '" + path + "' (level '" + tag + "')";
  CFileCloser in{std::fopen(path.c_str(), "r")};
  if (!in.file) throw CStartupError(where + ": cannot be opened: " + std::strerror(errno));

  bool haveStart = false;
  for (int row = 1; row <= kPlayRows; ++row) {
    for (int column = 1; column <= kPlayRows; ++column) {
      const int ch = std::getc(in.file);
      if (ch == EOF) {
        throw CStartupError(where + ": ends in row " + std::to_string(row) + " at column " +
                            std::to_string(column) + "; the board needs 25 rows of 25 characters");
      }
      char cell = '#';
      switch (ch) {
        case '.': cell = '.'; break;
        case 'o': cell = 'o'; ++targetCount; break;
        case '*': cell = 'x'; break;
        case 'u':
          cell = '.';
          startState = StateOf(CellIndex(row, column), 0);
          haveStart = true;
          break;
        default: break;  // everything else, white space included, is a wall
      }
      map[MapIndex(row, column)] = cell;
    }
    int ch;
    while ((ch = std::getc(in.file)) != EOF && IsSpace(ch)) {
    }
    if (ch != EOF) std::ungetc(ch, in.file);
  }

  int readPoints = 0;
  int readMaxsize = 0;
  const int got = std::fscanf(in.file, "points %d\nmaxsize %d\n", &readPoints, &readMaxsize);
  if (got < 1) throw CStartupError(where + ": no readable 'points' line after the board");
  if (got < 2) throw CStartupError(where + ": no readable 'maxsize' line after 'points'");
  if (!haveStart) throw CStartupError(where + ": the board has no start cell 'u'");
  // The full score multiplies the two before dividing by the size.
  const long long product = static_cast<long long>(readPoints) * readMaxsize;
  if (product > std::numeric_limits<std::int32_t>::max() ||
      product < std::numeric_limits<std::int32_t>::min()) {
    throw CStartupError(where + ": points " + std::to_string(readPoints) + " times maxsize " +
                        std::to_string(readMaxsize) + " does not fit a 32-bit score");
  }
  points = readPoints;
  maxsize = readMaxsize;
}

void CZorbelLevel::BuildMoveTable() {
  // Border cells are never reached; zero them so that no table holds garbage.
  std::memset(valueGrid, 0, sizeof valueGrid);
  std::memset(moveTable, 0, sizeof moveTable);
  for (int row = 1; row <= kPlayRows; ++row) {
    for (int column = 1; column <= kPlayRows; ++column) {
      const char ch = map[MapIndex(row, column)];
      valueGrid[CellIndex(row, column)] =
          ch == 'x' ? kValueTrap : ch == 'o' ? kValueTarget : kValueEmpty;
    }
  }
  for (int row = 1; row <= kPlayRows; ++row) {
    for (int column = 1; column <= kPlayRows; ++column) {
      const int cell = CellIndex(row, column);
      for (int d = 0; d < 4; ++d) {
        const std::int32_t t = StateOf(cell, d);
        moveTable[t + kCmdLeft] = StateOf(cell, (d + 3) & 3);
        moveTable[t + kCmdRight] = StateOf(cell, (d + 1) & 3);
        const int nextRow = row + kRowStep[d];
        const int nextColumn = column + kColumnStep[d];
        moveTable[t + kCmdStep] = map[MapIndex(nextRow, nextColumn)] == '#'
                                      ? t
                                      : StateOf(CellIndex(nextRow, nextColumn), d);
        moveTable[t + kCmdParam] = t;  // never read: streams hold no parameter code
      }
    }
  }
}

void CZorbelLevel::BuildStepTable() {
  std::memset(stepTable, 0, sizeof stepTable);
  std::memset(targetBit, 0, sizeof targetBit);
  int nextBit = 0;
  for (int cell = 0; cell < kCellCount; ++cell) {
    if (valueGrid[cell] == kValueTarget && nextBit < kMaxMaskTargets) {
      targetBit[cell] = static_cast<std::uint8_t>(nextBit++);
    }
  }
  for (int row = 1; row <= kPlayRows; ++row) {
    for (int column = 1; column <= kPlayRows; ++column) {
      const int cell = CellIndex(row, column);
      for (int d = 0; d < 4; ++d) {
        const int reached = CellOf(moveTable[StateOf(cell, d) + kCmdStep]);
        std::uint16_t entered = 0;
        if (reached != cell) {
          const std::int32_t value = valueGrid[reached];
          entered = value == kValueTarget ? kEnteredTarget : value == kValueTrap ? kEnteredTrap : 0;
        }
        stepTable[cell * 4 + d] = static_cast<std::uint16_t>(reached * 4 | entered);
      }
    }
  }
}
