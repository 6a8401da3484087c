// Level files: cell kinds, the character-counted row rules, the
// column-major map, unusable files; and the move table built from the map.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/startup_error.h"
#include "level/zorbel_level.h"
#include "test_support.h"

namespace {

constexpr int kUp = 0, kRight = 1, kDown = 2, kLeft = 3;

std::int32_t State(int row, int column, int direction) {
  return (27 * row + column) * 16 + direction * 4;
}

class LevelTest : public ::testing::Test {
 protected:
  // The level is large (about 50 KB), so it lives on the heap.
  std::unique_ptr<CZorbelLevel> Load(const std::string& text) {
    zt::WriteFile(path_, text);
    return std::make_unique<CZorbelLevel>("tag", path_, "out.txt");
  }
  // The expected failure: a CStartupError whose message names the file and
  // contains the given word.
  void ExpectRejected(const std::string& text, const std::string& word) {
    zt::WriteFile(path_, text);
    try {
      CZorbelLevel level("tag", path_, "out.txt");
      ADD_FAILURE() << "accepted a level that should be rejected (" << word << ")";
    } catch (const CStartupError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(path_), std::string::npos) << message;
      EXPECT_NE(message.find(word), std::string::npos) << message;
    }
  }
  // Every map cell of the playing area, row by row, as the file would show it.
  static std::vector<std::string> MapRows(const CZorbelLevel& level) {
    std::vector<std::string> rows(25, std::string(25, ' '));
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 25; ++c) rows[r - 1][c - 1] = level.map[27 * c + r];
    return rows;
  }
  static std::int32_t Walk(const CZorbelLevel& level, std::int32_t state, const std::string& program) {
    for (char ch : program) state = level.moveTable[state + (ch == 'l' ? 0 : ch == 'r' ? 1 : 2)];
    return state;
  }

  zt::CTempDir dir_;
  std::string path_ = dir_.File("level.txt");
};

TEST_F(LevelTest, CellKindsMapValuesAndCounts) {
  std::vector<std::string> board = zt::EmptyBoard();
  board[0] = "# 7xA*o.u.................";
  board[0].resize(25);
  board[3][20] = 'o';
  board[24][24] = '*';
  board[24][0] = 'o';
  const auto level = Load(zt::LevelText(board, 1234, 56));

  const std::string row1 = MapRows(*level)[0];
  EXPECT_EQ(row1.substr(0, 9), "#####xo..");  // '#', blank, digit, 'x', letter are walls
  EXPECT_EQ(level->targetCount, 3);
  EXPECT_EQ(level->startState, State(1, 9, kUp));
  EXPECT_EQ(level->points, 1234);
  EXPECT_EQ(level->maxsize, 56);
  EXPECT_EQ(level->best.load(), 0);
  EXPECT_EQ(level->tag, "tag");
  EXPECT_EQ(level->outputPath, "out.txt");

  // Value grid is indexed row-major; only '*' is a trap, 'x' is a plain wall.
  EXPECT_EQ(level->valueGrid[27 * 1 + 6], 1);    // '*'
  EXPECT_EQ(level->valueGrid[27 * 1 + 7], -1);   // 'o'
  EXPECT_EQ(level->valueGrid[27 * 1 + 4], 0);    // 'x'
  EXPECT_EQ(level->valueGrid[27 * 1 + 9], 0);    // 'u'
  EXPECT_EQ(level->valueGrid[27 * 4 + 21], -1);
  EXPECT_EQ(level->valueGrid[27 * 25 + 25], 1);
  EXPECT_EQ(level->valueGrid[27 * 25 + 1], -1);

  // Map is column-major: the target at row 4, column 21 sits at 27 * 21 + 4.
  EXPECT_EQ(level->map[27 * 21 + 4], 'o');
  EXPECT_EQ(level->map[27 * 4 + 21], '.');
  EXPECT_EQ(level->map[27 * 25 + 25], 'x');
  EXPECT_EQ(level->map[27 * 1 + 25], 'o');
  // The border stays wall.
  for (int i = 0; i <= 26; ++i) {
    EXPECT_EQ(level->map[27 * i + 0], '#');
    EXPECT_EQ(level->map[27 * i + 26], '#');
    EXPECT_EQ(level->map[27 * 0 + i], '#');
    EXPECT_EQ(level->map[27 * 26 + i], '#');
  }
}

TEST_F(LevelTest, LaterOfTwoStartsWinsAndBothAreEmpty) {
  std::vector<std::string> board = zt::EmptyBoard();
  board[4][20] = 'u';
  board[6][3] = 'u';  // later row, earlier column: still later in reading order
  auto level = Load(zt::LevelText(board, 10, 10));
  EXPECT_EQ(level->startState, State(7, 4, kUp));
  EXPECT_EQ(level->map[27 * 21 + 5], '.');
  EXPECT_EQ(level->map[27 * 4 + 7], '.');

  board = zt::EmptyBoard();
  board[6][3] = 'u';
  board[6][10] = 'u';  // same row, later column
  level = Load(zt::LevelText(board, 10, 10));
  EXPECT_EQ(level->startState, State(7, 11, kUp));
}

TEST_F(LevelTest, NoTargetsGivesZeroCount) {
  std::vector<std::string> board = zt::EmptyBoard();
  board[12][12] = 'u';
  EXPECT_EQ(Load(zt::LevelText(board, 1, 1))->targetCount, 0);
}

// Files that are laid out differently but read as the same board.
struct SameBoardCase {
  const char* name;
  std::string (*build)(const std::vector<std::string>& rows);
};

std::string Trailer() { return "points 500\nmaxsize 20\n"; }

const SameBoardCase kSameBoard[] = {
    {"blank lines, tabs and blanks between rows",
     [](const std::vector<std::string>& rows) {
       std::string text;
       for (std::size_t i = 0; i < rows.size(); ++i) text += rows[i] + (i % 2 ? "\n\n\t \n" : "\t\n");
       return text + Trailer();
     }},
    {"one leading blank before rows 2 to 25",
     [](const std::vector<std::string>& rows) {
       std::string text;
       for (std::size_t i = 0; i < rows.size(); ++i) text += (i ? " " : "") + rows[i] + "\n";
       return text + Trailer();
     }},
    {"CRLF line ends",
     [](const std::vector<std::string>& rows) {
       std::string text;
       for (const auto& row : rows) text += row + "\r\n";
       return text + "points 500\r\nmaxsize 20\r\n";
     }},
    {"all rows on one line",
     [](const std::vector<std::string>& rows) {
       std::string text;
       for (const auto& row : rows) text += row;
       return text + "\n" + Trailer();
     }},
    {"points and maxsize on one line, no final line end",
     [](const std::vector<std::string>& rows) {
       std::string text;
       for (const auto& row : rows) text += row + "\n";
       return text + "points   500 maxsize\t20";
     }},
};

TEST_F(LevelTest, WhiteSpaceBetweenRowsIsSkipped) {
  std::vector<std::string> board = zt::EmptyBoard();
  board[0][0] = 'o';
  board[1][24] = '*';
  board[10][5] = 'u';
  board[24][24] = 'o';
  board[13] = "#.#.#.#.#.#.#.#.#.#.#.#.#";
  for (const auto& c : kSameBoard) {
    SCOPED_TRACE(c.name);
    const auto level = Load(c.build(board));
    std::vector<std::string> expected = board;
    expected[1][24] = 'x';
    expected[10][5] = '.';
    EXPECT_EQ(MapRows(*level), expected);
    EXPECT_EQ(level->startState, State(11, 6, kUp));
    EXPECT_EQ(level->targetCount, 2);
    EXPECT_EQ(level->points, 500);
    EXPECT_EQ(level->maxsize, 20);
  }
}

TEST_F(LevelTest, LineStartingWithBlankShiftsAndReadsLineEndAsWall) {
  std::vector<std::string> board = zt::EmptyBoard();
  board[0][0] = 'u';
  // Row 5 is a 25-character line whose first character is a blank.
  board[4] = " o" + std::string(22, '.') + "*";
  ASSERT_EQ(board[4].size(), 25u);
  const auto level = Load(zt::LevelText(board, 500, 20));
  const std::vector<std::string> rows = MapRows(*level);
  EXPECT_EQ(rows[4], "o" + std::string(22, '.') + "x#");  // 24 characters, then the line end
  EXPECT_EQ(rows[5], std::string(25, '.'));
  EXPECT_EQ(level->targetCount, 1);
  EXPECT_EQ(level->valueGrid[27 * 5 + 24], 1);
  EXPECT_EQ(level->valueGrid[27 * 5 + 1], -1);
}

TEST_F(LevelTest, RowsAreCountedInCharactersNotLines) {
  std::string text;
  // Row 1: a short line of 10 (its line end is column 11), then 14 more.
  text += "u........*\n";
  text += "o.............\n";
  // Row 2: a long line of 30; its last 5 characters begin row 3, whose line
  // end is then column 6, and the next line of 19 completes it.
  text += std::string(25, '.') + "oo*..\n";
  text += "..................o\n";
  for (int i = 4; i <= 25; ++i) text += std::string(25, '.') + "\n";
  const auto level = Load(text + Trailer());
  const std::vector<std::string> rows = MapRows(*level);
  EXPECT_EQ(rows[0], ".........x#o.............");
  EXPECT_EQ(rows[1], std::string(25, '.'));
  EXPECT_EQ(rows[2], "oox..#..................o");
  EXPECT_EQ(rows[3], std::string(25, '.'));
  EXPECT_EQ(rows[24], std::string(25, '.'));
  EXPECT_EQ(level->targetCount, 4);
  EXPECT_EQ(level->startState, State(1, 1, kUp));
  EXPECT_EQ(level->points, 500);
}

TEST_F(LevelTest, BlankFirstLineShiftsTheWholeBoard) {
  // Nothing is skipped before row 1: the empty line is row 1, column 1, and
  // every later line end lands one column further along the diagonal. 24
  // lines then fill the board exactly.
  std::string text = "\n";
  text += "u" + std::string(24, '.') + "\n";
  for (int i = 2; i <= 24; ++i) text += std::string(25, '.') + "\n";
  const auto level = Load(text + Trailer());
  const std::vector<std::string> rows = MapRows(*level);
  for (int r = 1; r <= 25; ++r) {
    std::string expected(25, '.');
    expected[r - 1] = '#';
    EXPECT_EQ(rows[r - 1], expected) << "row " << r;
  }
  EXPECT_EQ(level->startState, State(1, 2, kUp));
}

TEST_F(LevelTest, UnusableFilesAreRejectedNamingTheFile) {
  std::vector<std::string> board = zt::EmptyBoard();
  board[3][3] = 'u';
  const std::string good = zt::LevelText(board, 10, 10);
  std::string boardOnly;
  for (const auto& row : board) boardOnly += row + "\n";

  {
    SCOPED_TRACE("cannot open");
    try {
      CZorbelLevel level("tag", dir_.File("absent.txt"), "out.txt");
      ADD_FAILURE() << "accepted a missing file";
    } catch (const CStartupError& error) {
      EXPECT_NE(std::string(error.what()).find(dir_.File("absent.txt")), std::string::npos);
    }
  }
  struct {
    const char* name;
    std::string text;
    const char* word;
  } cases[] = {
      {"empty file", "", "row 1"},
      {"24 rows", good.substr(0, 26 * 24), "row 25"},
      {"last row one short", good.substr(0, 26 * 25 - 2), "row 25"},
      {"no points", boardOnly, "points"},
      {"points misspelt", boardOnly + "pionts 10\nmaxsize 10\n", "points"},
      {"points not a number", boardOnly + "points ten\nmaxsize 10\n", "points"},
      {"no maxsize", boardOnly + "points 10\n", "maxsize"},
      {"maxsize not a number", boardOnly + "points 10\nmaxsize z\n", "maxsize"},
      {"no u", zt::LevelText(zt::EmptyBoard(), 10, 10), "'u'"},
      {"product overflows", zt::LevelText(board, 46341, 46341), "32-bit"},
      {"negative product overflows", zt::LevelText(board, -65536, 32769), "32-bit"},
      // fscanf's %d would wrap these to 1000 and 0; they must not fit.
      {"points beyond 32 bits", boardOnly + "points 4294968296\nmaxsize 1\n", "4294968296 does not fit 32 bits"},
      {"maxsize beyond 32 bits", boardOnly + "points 1\nmaxsize 4294967296\n", "maxsize 4294967296"},
      {"points one beyond", boardOnly + "points 2147483648\nmaxsize 1\n", "32 bits"},
      {"points one below", boardOnly + "points -2147483649\nmaxsize 1\n", "32 bits"},
      {"a million digits", boardOnly + "points " + std::string(1000000, '9') + "\nmaxsize 1\n",
       "(1000000 digits) does not fit 32 bits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRejected(c.text, c.word);
  }
}

TEST_F(LevelTest, FoldersAndFifosAreRefusedWithoutBlocking) {
  const std::string folder = dir_.File("folder.txt");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string fifo = dir_.File("fifo.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  for (const auto& c : {std::make_pair(folder, "is a folder"), std::make_pair(fifo, "not a regular file")}) {
    SCOPED_TRACE(c.second);
    try {
      CZorbelLevel level("tag", c.first, "out.txt");
      ADD_FAILURE() << "accepted";
    } catch (const CStartupError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(c.first), std::string::npos) << message;
      EXPECT_NE(message.find(c.second), std::string::npos) << message;
    }
  }
}

// The tail after the board is read as fscanf("points %d\nmaxsize %d\n")
// reads it: the C library itself is the reference for every layout.
TEST_F(LevelTest, PointsAndMaxsizeFollowFscanfWhiteSpaceRules) {
  std::vector<std::string> board = zt::EmptyBoard();
  board[3][3] = 'u';
  std::string boardOnly;
  for (const auto& row : board) boardOnly += row + "\n";
  const char* tails[] = {
      "points 10\nmaxsize 5\n", "points10\nmaxsize5", "points \t\n 10 maxsize\n\n-5 trailing junk",
      "points +7\r\nmaxsize 3\r\n", "points -0\nmaxsize 007\n", "points 10\n\n\nmaxsize\t 5",
      "points 10maxsize 5", "points 2147483647\nmaxsize 1", "points -2147483648\nmaxsize 0",
      "points - 10\nmaxsize 5", "points +\nmaxsize 5", "points 10\nmax size 5", "points 10\nMaxsize 5",
      "points 10\nmaxsize", "points 10\nmaxsize -", "points", "Points 10\nmaxsize 5",
      "points 10 12\nmaxsize 5",
  };
  for (const char* tail : tails) {
    SCOPED_TRACE(tail);
    const std::string text = boardOnly + tail;
    zt::WriteFile(path_, text);
    std::FILE* in = std::fopen(path_.c_str(), "r");
    ASSERT_NE(in, nullptr);
    std::fseek(in, static_cast<long>(boardOnly.size()), SEEK_SET);
    int points = 0, maxsize = 0;
    const int got = std::fscanf(in, "points %d\nmaxsize %d\n", &points, &maxsize);
    std::fclose(in);
    try {
      const auto level = std::make_unique<CZorbelLevel>("tag", CLevelText{text}, "out.txt");
      EXPECT_EQ(got, 2);
      EXPECT_EQ(level->points, points);
      EXPECT_EQ(level->maxsize, maxsize);
    } catch (const CStartupError& error) {
      EXPECT_LT(got, 2) << error.what();
      EXPECT_NE(std::string(error.what()).find(got < 1 ? "'points'" : "'maxsize'"), std::string::npos)
          << error.what();
    }
  }
}

TEST_F(LevelTest, LargestScoreProductsAreAccepted) {
  std::vector<std::string> board = zt::EmptyBoard();
  board[3][3] = 'u';
  const struct {
    int points, maxsize;
  } cases[] = {{46340, 46340}, {2147483647, 1}, {-65536, 32768}, {-5, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    const auto level = Load(zt::LevelText(board, c.points, c.maxsize));
    EXPECT_EQ(level->points, c.points);
    EXPECT_EQ(level->maxsize, c.maxsize);
  }
}

// Move table ----------------------------------------------------------------

TEST_F(LevelTest, TurnsReturnAndNeverMove) {
  std::vector<std::string> board = zt::EmptyBoard();
  board[0] = "u#.#*o.......x...........";
  board[0].resize(25, '.');
  board[12][12] = '#';
  board[24][24] = '*';
  const auto level = Load(zt::LevelText(board, 10, 10));
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 25; ++c) {
      for (int d = 0; d < 4; ++d) {
        const std::int32_t t = State(r, c, d);
        ASSERT_EQ(Walk(*level, t, "r"), State(r, c, (d + 1) % 4)) << r << "," << c << "," << d;
        ASSERT_EQ(Walk(*level, t, "l"), State(r, c, (d + 3) % 4)) << r << "," << c << "," << d;
        ASSERT_EQ(Walk(*level, t, "rrrr"), t);
        ASSERT_EQ(Walk(*level, t, "llll"), t);
        ASSERT_EQ(Walk(*level, t, "lr"), t);
        ASSERT_EQ(Walk(*level, t, "rl"), t);
      }
    }
  }
}

TEST_F(LevelTest, StepsMoveUnlessAWallOrTheBorderIsAhead) {
  std::vector<std::string> board = zt::EmptyBoard();
  board[0][0] = 'u';           // start in the corner, row 1
  board[5][5] = '#';           // (6,6)
  board[7][5] = 'x';           // (8,6): 'x' is a wall
  board[5][7] = '3';           // (6,8): a digit is a wall
  board[9][10] = '*';          // (10,11): trap
  board[9][11] = 'o';          // (10,12): target
  const auto level = Load(zt::LevelText(board, 10, 10));

  // Start in row 1 facing up: row 0 is border wall.
  EXPECT_EQ(Walk(*level, level->startState, "s"), level->startState);
  EXPECT_EQ(Walk(*level, level->startState, "ls"), State(1, 1, kLeft));
  EXPECT_EQ(Walk(*level, level->startState, "rss"), State(1, 3, kRight));
  EXPECT_EQ(Walk(*level, level->startState, "rrss"), State(3, 1, kDown));

  // The cell (7,6) has '#' above and 'x' below; (6,7) has a digit to its right.
  const std::int32_t middle = State(7, 6, kUp);
  EXPECT_EQ(Walk(*level, middle, "s"), middle);                      // '#' above
  EXPECT_EQ(Walk(*level, State(7, 6, kDown), "s"), State(7, 6, kDown));  // 'x' below
  EXPECT_EQ(Walk(*level, State(6, 7, kRight), "s"), State(6, 7, kRight));  // digit right
  EXPECT_EQ(Walk(*level, State(7, 6, kRight), "s"), State(7, 7, kRight));

  // Traps and targets are entered like empty cells.
  EXPECT_EQ(Walk(*level, State(10, 10, kRight), "s"), State(10, 11, kRight));
  EXPECT_EQ(Walk(*level, State(10, 10, kRight), "ss"), State(10, 12, kRight));
  EXPECT_EQ(Walk(*level, State(10, 12, kLeft), "ss"), State(10, 10, kLeft));
  EXPECT_EQ(Walk(*level, State(9, 11, kDown), "s"), State(10, 11, kDown));

  // Every side of the border blocks.
  EXPECT_EQ(Walk(*level, State(25, 25, kDown), "s"), State(25, 25, kDown));
  EXPECT_EQ(Walk(*level, State(25, 25, kRight), "s"), State(25, 25, kRight));
  EXPECT_EQ(Walk(*level, State(13, 1, kLeft), "s"), State(13, 1, kLeft));
  EXPECT_EQ(Walk(*level, State(1, 13, kUp), "s"), State(1, 13, kUp));
  // A whole row walked end to end stops at the border.
  EXPECT_EQ(Walk(*level, State(20, 1, kRight), std::string(30, 's')), State(20, 25, kRight));
}

TEST_F(LevelTest, LineEndInsideARowIsAWallThatBlocks) {
  // The line end of a short line becomes a wall cell that really blocks.
  std::string text = "u....\n";  // row 1: cols 1-5, line end at col 6
  text += std::string(19, '.') + "\n";
  for (int i = 2; i <= 25; ++i) text += std::string(25, '.') + "\n";
  const auto level = Load(text + Trailer());
  EXPECT_EQ(Walk(*level, level->startState, "r" + std::string(10, 's')), State(1, 5, kRight));
  EXPECT_EQ(Walk(*level, State(2, 6, kUp), "s"), State(2, 6, kUp));
}

}  // namespace
