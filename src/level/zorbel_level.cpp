#include "level/zorbel_level.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/printable.h"
#include "core/startup_error.h"
#include "core/files.h"

std::vector<boost::shared_ptr<CZorbelLevel>> g_Levels;

namespace {

// Row and column steps for directions up, right, down, left.
constexpr int kRowStep[4] = {-1, 0, 1, 0};
constexpr int kColumnStep[4] = {0, 1, 0, -1};

bool IsSpace(int ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// The level text read as the C library reads a stream: one byte at a time,
// EOF at the end.
struct CTextReader {
  const std::string& text;
  std::size_t at = 0;

  int Get() { return at < text.size() ? static_cast<unsigned char>(text[at++]) : EOF; }
  void SkipSpace() {
    while (at < text.size() && IsSpace(static_cast<unsigned char>(text[at]))) ++at;
  }
  bool Word(const char* word) {
    for (; *word; ++word, ++at) {
      if (at >= text.size() || text[at] != *word) return false;
    }
    return true;
  }
  // %d after its white space: an optional sign and at least one digit. The
  // digits are all taken, as fscanf takes them, but a value beyond 32 bits
  // is refused instead of wrapped.
  enum CNumber { kNumber, kNoNumber, kTooLarge };
  CNumber Integer(std::int32_t* value, std::string* digits) {
    const std::size_t start = at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    long long magnitude = 0;
    bool tooLarge = false;
    const std::size_t first = at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      magnitude = magnitude * 10 + (text[at] - '0');
      if (magnitude > 2147483648LL) {
        tooLarge = true;
        magnitude = 2147483648LL;
      }
    }
    if (at == first) return kNoNumber;
    *digits = text.substr(start, at - start);
    if (tooLarge || (!negative && magnitude > 2147483647LL)) return kTooLarge;
    *value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return kNumber;
  }
};

// Where the board's rows do not line up with the lines of the text: a row
// that takes a line end as a wall cell (its line is short), one that goes
// on from where a longer line's 25th character left off, or one whose line
// began with white space, which is skipped. rowStart holds the offset of
// each row's first character. One message for the first such line,
// counting the others; "" when every row is one whole line.
std::string BoardLineWarning(const std::string& text, const std::size_t (&rowStart)[kPlayRows + 1]) {
  std::vector<std::size_t> lineStarts{0};
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\n') lineStarts.push_back(at + 1);
  }
  const auto lineOf = [&](std::size_t at) {
    return static_cast<std::size_t>(std::upper_bound(lineStarts.begin(), lineStarts.end(), at) - lineStarts.begin());
  };
  // Characters of line n (from 1) without its line end.
  const auto lengthOf = [&](std::size_t n) {
    const std::size_t start = lineStarts[n - 1];
    std::size_t end = n < lineStarts.size() ? lineStarts[n] - 1 : text.size();
    if (end > start && text[end - 1] == '\r') --end;
    return end - start;
  };
  std::string first;
  std::vector<std::size_t> uneven;
  const auto note = [&](std::size_t line, const std::string& effect) {
    if (std::find(uneven.begin(), uneven.end(), line) != uneven.end()) return;
    uneven.push_back(line);
    if (uneven.size() == 1) {
      first = "line " + std::to_string(line) + " has " + std::to_string(lengthOf(line)) + " characters, not 25: " +
              effect;
    }
  };
  for (int row = 1; row <= kPlayRows; ++row) {
    const std::size_t start = rowStart[row];
    const std::size_t line = lineOf(start);
    const std::size_t lineStart = lineStarts[line - 1];
    if (start > lineStart) {
      bool blank = true;
      for (std::size_t at = lineStart; at < start; ++at) blank = blank && IsSpace(static_cast<unsigned char>(text[at]));
      note(line, blank ? "the white space at its start is skipped, not read as walls"
                       : "the characters after the 25th begin the next row");
    }
    const std::size_t end = std::min(start + kPlayRows, text.size());
    for (std::size_t at = start; at < end; ++at) {
      if (text[at] == '\n' || text[at] == '\r') {
        note(lineOf(at), "its line end is read as a wall");
        break;
      }
    }
  }
  // Lines of 25 characters that only carry the shift on are not counted.
  std::size_t wrong = 0;
  for (std::size_t line : uneven) wrong += lengthOf(line) != static_cast<std::size_t>(kPlayRows);
  if (wrong > 1) first += " (" + std::to_string(wrong) + " lines of the board are not 25 characters)";
  return first;
}

}  // namespace

CZorbelLevel::CZorbelLevel(const std::string& tagText, const std::string& inputPath,
                           const std::string& outputPathText)
    : tag(tagText), outputPath(outputPathText), inputPath(inputPath) {
  InitLevel();
  LoadLevelFile(inputPath);
  BuildMoveTable();
  BuildStepTable();
}

void CZorbelLevel::InitLevel() {
  targetCount = 0;
  pointsPerTarget = 0;
  best.store(0, std::memory_order_relaxed);
  run.bestOrdinal.store(0, std::memory_order_relaxed);
  std::memset(map, '#', sizeof map);
}

CZorbelLevel::CZorbelLevel(const std::string& tagText, const CLevelText& text,
                           const std::string& outputPathText)
    : tag(tagText), outputPath(outputPathText) {
  InitLevel();
  LoadLevelText(text.text, "level text (level '" + Printable(tag) + "')");
  BuildMoveTable();
  BuildStepTable();
}

void CZorbelLevel::LoadLevelFile(const std::string& path) {
  const std::string where = "level file '" + Printable(path) + "' (level '" + Printable(tag) + "')";
  std::string text, problem;
  if (!ReadRegularFile(path, &text, &problem)) throw CStartupError(where + ": " + problem);
  LoadLevelText(text, where);
}

void CZorbelLevel::LoadLevelText(const std::string& text, const std::string& where) {
  CTextReader in{text};
  bool haveStart = false;
  int starts = 0;
  int startRow = 0, startColumn = 0;
  std::size_t rowStart[kPlayRows + 1] = {};
  for (int row = 1; row <= kPlayRows; ++row) {
    rowStart[row] = in.at;
    for (int column = 1; column <= kPlayRows; ++column) {
      const int ch = in.Get();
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
          ++starts;
          startRow = row;
          startColumn = column;
          break;
        default: break;  // everything else, white space included, is a wall
      }
      map[MapIndex(row, column)] = cell;
    }
    in.SkipSpace();
  }

  // The format "points %d\nmaxsize %d\n" as fscanf reads it: a blank or
  // line end in it matches any run of white space, none included.
  std::int32_t readPoints = 0;
  std::int32_t readMaxsize = 0;
  const struct {
    const char* word;
    std::int32_t* value;
    const char* missing;
  } fields[] = {{"points", &readPoints, ": no readable 'points' line after the board"},
                {"maxsize", &readMaxsize, ": no readable 'maxsize' line after 'points'"}};
  // Lines of the board that are not 25 characters are the likely cause
  // when the board seems to run into its points line.
  const std::string lines = BoardLineWarning(text, rowStart);
  const std::string cause = lines.empty() ? "" : "; " + lines;
  for (const auto& field : fields) {
    in.SkipSpace();
    if (!in.Word(field.word)) throw CStartupError(where + field.missing + cause);
    in.SkipSpace();
    std::string digits;
    const CTextReader::CNumber got = in.Integer(field.value, &digits);
    if (got == CTextReader::kNoNumber) throw CStartupError(where + field.missing + cause);
    if (got == CTextReader::kTooLarge) {
      if (digits.size() > 24) digits = digits.substr(0, 20) + "... (" + std::to_string(digits.size()) + " digits)";
      throw CStartupError(where + ": " + field.word + " " + digits + " does not fit 32 bits");
    }
  }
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
  fileWarnings.clear();
  if (!lines.empty()) fileWarnings.push_back(where + ": " + lines);
  if (starts > 1) {
    fileWarnings.push_back(where + ": the board has " + std::to_string(starts) +
                           " start cells 'u'; the robot starts at the last, row " + std::to_string(startRow) +
                           " column " + std::to_string(startColumn) + ", and the others are empty cells");
  }
  pointsPerTarget = targetCount > 0 ? points / (2 * targetCount) : 0;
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
  std::memset(targetBit, kNoTargetBit, sizeof targetBit);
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
  std::memcpy(stepTable + kEnteredTarget, stepTable, sizeof(std::uint16_t) * kCellCount * 4);
  std::memcpy(stepTable + kEnteredTrap, stepTable, sizeof(std::uint16_t) * kCellCount * 4);
  for (int i = 0; i < kStepTableSize; ++i) stepTableNoTraps[i] = static_cast<std::uint16_t>(stepTable[i] & ~kEnteredTrap);
}
