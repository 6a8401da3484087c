// Reading solution files back: the program lines, the whole text, files on
// disk of every kind, and the round trip through the writer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/program.h"
#include "eval/solution_file.h"
#include "app/report.h"
#include "level/zorbel_level.h"
#include "solution_fixtures.h"
#include "test_support.h"

namespace {

// A map with every kind of cell: a wall row, targets, a trap.
std::vector<std::string> GoodMap() {
  // The marks set below are picked by other tests too: GoodMap()[2] holds its target and its trap
  // at indexes 4 and 5, which the broken cases overwrite and expect to see named as row 3, columns
  // 5 and 6.
  std::vector<std::string> rows = zt::EmptyBoard();
  rows[0] = std::string(25, '#');
  rows[2][4] = 'o';
  rows[2][5] = 'x';
  // The last cell of the last row is marked so that a reader which loses the end of the map cannot
  // pass the comparison.
  rows[24][24] = 'o';
  return rows;
}

// The 29 lines of a good solution file, without line ends.
std::vector<std::string> GoodLines() {
  std::vector<std::string> lines{"1111", "p(X):XXp(rX)\t(9 bytes)", "p(s)", ""};
  for (const std::string& row : GoodMap()) lines.push_back(row);
  return lines;
}

// Puts 'end' between the lines and, unless finalEnd is false, after the last one too. With
// finalEnd the text of First(4) ends in a line end, so the cut falls cleanly between two lines.
std::string Join(const std::vector<std::string>& lines, const std::string& end = "\n", bool finalEnd = true) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i + 1 < lines.size() || finalEnd ? end : "");
  return text;
}

// The good lines with line 'number' (from 1) replaced.
std::vector<std::string> With(int number, const std::string& line) {
  std::vector<std::string> lines = GoodLines();
  // The number must lie from 1 to 29, since the index is not checked. The new line is given
  // without a line end, because Join adds it.
  lines[static_cast<std::size_t>(number - 1)] = line;
  return lines;
}

// The first 'count' good lines.
std::vector<std::string> First(int count) {
  std::vector<std::string> lines = GoodLines();
  // The cut counts the program lines as well: First(16) keeps the 4 lines before the map and 12
  // map rows. A count above 29 would append empty lines rather than fail.
  lines.resize(static_cast<std::size_t>(count));
  return lines;
}

// The name becomes the last part of the test's name, so googletest wants it made of letters,
// digits and underscores and used once per suite.
std::string CaseName(const std::string& name) { return name; }

// ---- texts that are solution files

struct CGoodCase {
  std::string name;
  std::string text;
  std::int32_t score;
  // The expected letters of the four parts, in the form PartLetters returns them.
  std::string a, b, c, d;
};
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. It keeps failure output down to the case name instead of a dump of the whole struct.
void PrintTo(const CGoodCase& k, std::ostream* out) { *out << k.name; }

std::vector<CGoodCase> GoodCases() {
  const std::vector<std::string> good = GoodLines();
  // Lines at even indexes end in LF and those at odd indexes in CRLF, so both kinds occur among
  // the program lines and among the map rows.
  std::string mixedText;
  for (std::size_t i = 0; i < good.size(); ++i) mixedText += good[i] + (i % 2 ? "\r\n" : "\n");
  // Dropping the final LF leaves a lone CR at the end of the text. If it were taken as part of the
  // last row, that row would hold 26 characters and be refused.
  std::string cutInCrlf = Join(good, "\r\n");
  cutInCrlf.pop_back();
  std::vector<std::string> prefixD = With(2, "p(X):XXp(rX)\t(10 bytes)");
  prefixD[2] = "lp(s)";
  std::vector<std::string> emptyC = With(2, "p(X):XXp(rX)\t(8 bytes)");
  emptyC[2] = "p()";
  return {
      {"lf", Join(good), 1111, "XX", "rX", "s", ""},
      {"crlf", Join(good, "\r\n"), 1111, "XX", "rX", "s", ""},
      {"no_final_line_end", Join(good, "\n", false), 1111, "XX", "rX", "s", ""},
      {"crlf_no_final_line_end", Join(good, "\r\n", false), 1111, "XX", "rX", "s", ""},
      {"crlf_cut_before_lf", cutInCrlf, 1111, "XX", "rX", "s", ""},
      {"mixed_line_ends", mixedText, 1111, "XX", "rX", "s", ""},
      {"blank_lines_after_map", Join(good) + "\n \t\n\n", 1111, "XX", "rX", "s", ""},
      {"blanks_for_tab", Join(With(2, "p(X):XXp(rX)   (9 bytes)")), 1111, "XX", "rX", "s", ""},
      {"tab_and_blanks", Join(With(2, "p(X):XXp(rX) \t (9 bytes)")), 1111, "XX", "rX", "s", ""},
      {"prefix_d", Join(prefixD), 1111, "XX", "rX", "s", "l"},
      {"empty_c", Join(emptyC), 1111, "XX", "rX", "", ""},
      {"score_zero", Join(With(1, "0")), 0, "XX", "rX", "s", ""},
      {"score_largest", Join(With(1, "2147483647")), 2147483647, "XX", "rX", "s", ""},
      {"score_smallest", Join(With(1, "-2147483648")), INT32_MIN, "XX", "rX", "s", ""},
      {"score_leading_zeros", Join(With(1, "007")), 7, "XX", "rX", "s", ""},
  };
}

class GoodTextTest : public ::testing::TestWithParam<CGoodCase> {};

TEST_P(GoodTextTest, ReadsScoreProgramAndMap) {
  const CGoodCase& k = GetParam();
  CSolutionFile file;
  std::string reason;
  // Stops the case on a refusal, as the fields compared below mean something only after a
  // successful parse.
  ASSERT_TRUE(ParseSolutionText(k.text, &file, &reason)) << reason;
  EXPECT_EQ(file.score, k.score);
  EXPECT_EQ(PartLetters(file.program.a, file.program.lengthA), k.a);
  EXPECT_EQ(PartLetters(file.program.b, file.program.lengthB), k.b);
  EXPECT_EQ(PartLetters(file.program.c, file.program.lengthC), k.c);
  EXPECT_EQ(PartLetters(file.program.d, file.program.lengthD), k.d);
  const std::vector<std::string> map = GoodMap();
  // A failure prints the row index from 0, one less than the row number used in the parser's
  // reasons.
  for (int row = 0; row < 25; ++row) EXPECT_EQ(file.map[row], map[static_cast<std::size_t>(row)]) << row;
}

INSTANTIATE_TEST_SUITE_P(Cases, GoodTextTest, ::testing::ValuesIn(GoodCases()),
                         [](const ::testing::TestParamInfo<CGoodCase>& info) { return CaseName(info.param.name); });

// ---- texts that are not, and why

struct CBrokenCase {
  std::string name;
  std::string text;
  // Compared as a whole, so a change to the wording of a parser message has to be made here too.
  std::string reason;
};
void PrintTo(const CBrokenCase& k, std::ostream* out) { *out << k.name; }

std::vector<CBrokenCase> BrokenCases() {
  const std::string tabMessage =
      "line 2: the call p(B) must be followed by a tab and \"(<size> bytes)\", and nothing more";
  std::vector<std::string> cutInRow = First(16);
  cutInRow.push_back(GoodMap()[12].substr(0, 10));
  std::vector<std::string> noBlank = GoodLines();
  noBlank.erase(noBlank.begin() + 3);
  std::vector<std::string> extraRow = GoodLines();
  extraRow.push_back(GoodMap()[3]);
  std::string nulRow = GoodMap()[0];
  // Set by index because a NUL in a plain literal would end the string. The row keeps its 25
  // characters, so it passes the length check and the cell itself is refused.
  nulRow[0] = '\0';
  return {
      {"empty", "", "empty file"},
      {"truncated_after_score", Join(First(1)), "truncated: the file ends after line 1, before the program"},
      {"truncated_in_body", "1111\np(X):XXp(r",
       "truncated: the file ends after line 2, before the main line of the program"},
      {"truncated_before_blank", Join(First(3)),
       "truncated: the file ends after line 3, before the blank line before the map"},
      {"truncated_before_map", Join(First(4)), "truncated: the file ends after line 4, before map row 1"},
      {"truncated_after_row_12", Join(First(16)), "truncated: the file ends after line 16, before map row 13"},
      {"truncated_in_row_13", Join(cutInRow, "\n", false), "line 17: map row 13 holds 10 characters, not 25 (truncated)"},
      {"truncated_before_last_row", Join(First(28), "\r\n"),
       "truncated: the file ends after line 28, before map row 25"},
      {"score_empty", Join(With(1, "")), "line 1: empty where the score belongs"},
      {"score_letter", Join(With(1, "11a1")), "line 1: the score holds 'a'; it must be a decimal integer"},
      {"score_plus", Join(With(1, "+1111")), "line 1: the score holds '+'; it must be a decimal integer"},
      {"score_leading_blank", Join(With(1, " 1111")), "line 1: the score holds ' '; it must be a decimal integer"},
      {"score_trailing_blank", Join(With(1, "1111 ")), "line 1: the score holds ' '; it must be a decimal integer"},
      {"score_minus_only", Join(With(1, "-")), "line 1: the score holds no digit"},
      {"score_above_32_bits", Join(With(1, "2147483648")), "line 1: the score is beyond the 32-bit range"},
      {"score_below_32_bits", Join(With(1, "-2147483649")), "line 1: the score is beyond the 32-bit range"},
      {"score_forty_digits", Join(With(1, std::string(40, '9'))), "line 1: the score is beyond the 32-bit range"},
      {"unknown_letter_in_a", Join(With(2, "p(X):XqXp(rX)\t(10 bytes)")),
       "line 2: part A holds 'q', which is not a command (l, r, s or X)"},
      {"unknown_letter_in_b", Join(With(2, "p(X):XXp(rY)\t(9 bytes)")),
       "line 2: part B holds 'Y', which is not a command (l, r, s or X)"},
      {"x_in_c", Join(With(3, "p(X)")), "line 3: part C holds 'X', which is not a command (l, r or s)"},
      {"x_as_d", Join(With(3, "Xp(s)")), "line 3: part D holds 'X', which is not a command (l, r or s)"},
      {"two_letters_of_d", Join(With(3, "lsp(s)")), "line 3: part D holds 2 commands; at most 1 fit"},
      {"a_of_257", Join(With(2, "p(X):" + std::string(257, 'X') + "p(rX)\t(264 bytes)")),
       "line 2: part A holds 257 commands; at most 256 fit"},
      {"c_of_257", Join(With(3, "p(" + std::string(257, 's') + ")")),
       "line 3: part C holds 257 commands; at most 256 fit"},
      {"size_one_too_many", Join(With(2, "p(X):XXp(rX)\t(10 bytes)")),
       "line 2: states 10 bytes, but the parts make 9"},
      {"size_of_eleven_digits", Join(With(2, "p(X):XXp(rX)\t(99999999999 bytes)")),
       "line 2: states 99999999999 bytes, but the parts make 9"},
      {"size_missing", Join(With(2, "p(X):XXp(rX)")), tabMessage},
      {"size_without_separator", Join(With(2, "p(X):XXp(rX)(9 bytes)")), tabMessage},
      {"size_without_digits", Join(With(2, "p(X):XXp(rX)\t( bytes)")), tabMessage},
      {"text_after_size", Join(With(2, "p(X):XXp(rX)\t(9 bytes) ")), tabMessage},
      {"body_head", Join(With(2, "q(X):XXp(rX)\t(9 bytes)")), "line 2: does not begin with \"p(X):\""},
      {"body_without_call", Join(With(2, "p(X):XX\t(9 bytes)")), "line 2: no recursive call p(...) after A"},
      {"body_call_not_closed", Join(With(2, "p(X):XXp(rX\t(9 bytes")), "line 2: the call p(...) is not closed"},
      {"control_byte_in_body", Join(With(2, "p(X):\x01Xp(rX)\t(9 bytes)")),
       "line 2: byte 0x01 at column 6 is not a program letter"},
      {"main_without_call", Join(With(3, "s")), "line 3: no call p(...)"},
      {"main_not_closed", Join(With(3, "p(s")), "line 3: the call p(...) is not closed"},
      {"text_after_main", Join(With(3, "p(s) ")), "line 3: text after the call p(C)"},
      {"byte_beyond_ascii_in_main", Join(With(3, "p(s\xc3\xa9)")),
       "line 3: byte 0xc3 at column 4 is not a program letter"},
      {"missing_blank_line", Join(noBlank), "line 4: not blank; a blank line separates the program from the map"},
      {"blank_line_of_a_blank", Join(With(4, " ")),
       "line 4: not blank; a blank line separates the program from the map"},
      {"start_in_map", Join(With(7, GoodMap()[2].substr(0, 4) + "u" + GoodMap()[2].substr(5))),
       "line 7: map row 3, column 5: 'u' is not one of # . o x"},
      {"trap_as_level_file_shows_it", Join(With(7, GoodMap()[2].substr(0, 5) + "*" + GoodMap()[2].substr(6))),
       "line 7: map row 3, column 6: '*' is not one of # . o x"},
      {"nul_in_map", Join(With(5, nulRow)), "line 5: map row 1, column 1: 0x00 is not one of # . o x"},
      {"row_of_26", Join(With(9, GoodMap()[4] + ".")), "line 9: map row 5 holds 26 characters, not 25"},
      {"row_of_24", Join(With(9, GoodMap()[4].substr(1))), "line 9: map row 5 holds 24 characters, not 25"},
      {"twenty_six_rows", Join(extraRow), "line 30: text after the map"},
      {"text_after_blank_lines", Join(GoodLines()) + "\n\n1111\n", "line 32: text after the map"},
  };
}

class BrokenTextTest : public ::testing::TestWithParam<CBrokenCase> {};

TEST_P(BrokenTextTest, RefusedWithReason) {
  const CBrokenCase& k = GetParam();
  CSolutionFile file;
  std::string reason;
  EXPECT_FALSE(ParseSolutionText(k.text, &file, &reason));
  // Checks that the text failed for the intended cause; a refusal alone could come from a slip in
  // the case's own text.
  EXPECT_EQ(reason, k.reason);
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenTextTest, ::testing::ValuesIn(BrokenCases()),
                         [](const ::testing::TestParamInfo<CBrokenCase>& info) { return CaseName(info.param.name); });

// ---- files on disk

class ReadSolutionFileTest : public ::testing::Test {
 protected:
  // Each call hands over the same file_ and reason_, so a test has to check them before it reads
  // the next path.
  ESolutionRead Read(const std::string& path) { return ReadSolutionFile(path, &file_, &reason_); }
  zt::CTempDir dir_;
  CSolutionFile file_;
  std::string reason_;
};

TEST_F(ReadSolutionFileTest, GoodFileIsRead) {
  zt::WriteFile(dir_.File("a.sol.txt"), Join(GoodLines(), "\r\n"));
  ASSERT_EQ(Read(dir_.File("a.sol.txt")), ESolutionRead::kRead) << reason_;
  EXPECT_EQ(file_.score, 1111);
  EXPECT_EQ(file_.program.Size(), 9);
}

TEST_F(ReadSolutionFileTest, BrokenFileIsMalformedWithTheReason) {
  // The file exists and can be read, so the result is kMalformed, and the reason is the one the
  // text parser gives for the same 16 lines.
  zt::WriteFile(dir_.File("a.sol.txt"), Join(First(16)));
  EXPECT_EQ(Read(dir_.File("a.sol.txt")), ESolutionRead::kMalformed);
  EXPECT_EQ(reason_, "truncated: the file ends after line 16, before map row 13");
  // A file of zero bytes counts as malformed, not as absent.
  zt::WriteFile(dir_.File("empty.sol.txt"), "");
  EXPECT_EQ(Read(dir_.File("empty.sol.txt")), ESolutionRead::kMalformed);
  EXPECT_EQ(reason_, "empty file");
}

TEST_F(ReadSolutionFileTest, NothingThereIsNoFile) {
  EXPECT_EQ(Read(dir_.File("missing.sol.txt")), ESolutionRead::kNoFile);
  EXPECT_EQ(reason_, "cannot be opened: No such file or directory");
  // The link itself exists but its target was never created. Opening follows the link, so the
  // result is the same as for a missing file.
  ASSERT_EQ(symlink(dir_.File("gone").c_str(), dir_.File("dangling.sol.txt").c_str()), 0);
  EXPECT_EQ(Read(dir_.File("dangling.sol.txt")), ESolutionRead::kNoFile);
  EXPECT_EQ(Read(""), ESolutionRead::kNoFile);
}

TEST_F(ReadSolutionFileTest, WhatIsNoRegularFileIsUnreadable) {
  ASSERT_EQ(mkdir(dir_.File("folder").c_str(), 0755), 0);
  // On POSIX systems a folder can be opened for reading, so a successful open does not yet prove
  // that there is a file to read.
  EXPECT_EQ(Read(dir_.File("folder")), ESolutionRead::kUnreadable);
  EXPECT_EQ(reason_, "is a folder, not a file");
  // A FIFO without a writer would block a plain open or read for ever.
  ASSERT_EQ(mkfifo(dir_.File("fifo").c_str(), 0644), 0);
  EXPECT_EQ(Read(dir_.File("fifo")), ESolutionRead::kUnreadable);
  EXPECT_EQ(reason_, "is not a regular file (a FIFO, socket or device)");
  // This device never reports an end of file, so it has to be refused by its kind and not by
  // reading it to the end.
  EXPECT_EQ(Read("/dev/zero"), ESolutionRead::kUnreadable);
  EXPECT_EQ(reason_, "is not a regular file (a FIFO, socket or device)");
  zt::WriteFile(dir_.File("plain"), "x");
  // A regular file used as a folder in the path gives a different system error from a missing
  // name, and counts as unreadable instead of kNoFile.
  EXPECT_EQ(Read(dir_.File("plain") + "/a.sol.txt"), ESolutionRead::kUnreadable);
  EXPECT_EQ(reason_, "cannot be opened: Not a directory");
}

TEST_F(ReadSolutionFileTest, SizeIsBoundedAt64KB) {
  std::string text = Join(GoodLines());
  // Pads the text to exactly the limit. The good text takes 684 bytes with LF ends, so 64852 line
  // ends are added; they read as blank lines after the map, which the parser accepts.
  text += std::string(kMaxSolutionFileBytes - text.size(), '\n');
  zt::WriteFile(dir_.File("full.sol.txt"), text);
  EXPECT_EQ(Read(dir_.File("full.sol.txt")), ESolutionRead::kRead) << reason_;
  // One more blank line would be harmless to the parser, so the refusal at 65537 bytes comes from
  // the size limit alone.
  zt::WriteFile(dir_.File("over.sol.txt"), text + "\n");
  EXPECT_EQ(Read(dir_.File("over.sol.txt")), ESolutionRead::kMalformed);
  EXPECT_EQ(reason_, "is larger than 65536 bytes");
  // 8 MiB, far beyond the limit and not a solution either.
  zt::WriteFile(dir_.File("huge.sol.txt"), std::string(std::size_t{8} << 20, 'x'));
  EXPECT_EQ(Read(dir_.File("huge.sol.txt")), ESolutionRead::kMalformed);
}

// ---- the round trip through the writer

// Programs of every shape the lines can hold: each part empty, of one
// command and of its largest length, and random ones between.
std::vector<CProgram> SamplePrograms(int randomCount) {
  std::vector<CProgram> programs{
      zt::Program("XX", "rX", "s", ""),       zt::Program("X", "X", "", ""),
      zt::Program("sX", "Xl", "l", "r"),      zt::Program("", "", "", "s"),
      zt::Program(std::string(256, 'X'), std::string(256, 's'), std::string(256, 'l'), "l"),
  };
  // The fixed seed gives the same programs on each run of one build, so a failure can be repeated.
  std::mt19937 random(20261222);
  for (int i = 0; i < randomCount; ++i) {
    // One draw in eight gives an empty part and one in eight the full 256 commands; the others
    // give 1 to 12. The two limits thus come up often, also in combination.
    const auto length = [&] {
      const unsigned pick = random() % 8;
      return pick == 0 ? 0 : pick == 1 ? 256 : static_cast<int>(1 + random() % 12);
    };
    const int lengthA = length(), lengthB = length(), lengthC = length();
    // C and D are drawn without X, and D has at most one letter, because the parser refuses
    // anything else there and the round trip would fail on a program the format cannot hold.
    programs.push_back(zt::Program(zt::RandomLetters(&random, lengthA, "lrsX"), zt::RandomLetters(&random, lengthB, "lrsX"),
                                     zt::RandomLetters(&random, lengthC, "lrs"),
                                     zt::RandomLetters(&random, static_cast<int>(random() % 2), "lrs")));
  }
  return programs;
}

// Compares the parts as letters, so a failure shows readable programs. The checks do not stop at
// the first difference, so one run shows which of the parts differ.
void ExpectSameProgram(const CProgram& read, const CProgram& written) {
  EXPECT_EQ(PartLetters(read.a, read.lengthA), PartLetters(written.a, written.lengthA));
  EXPECT_EQ(PartLetters(read.b, read.lengthB), PartLetters(written.b, written.lengthB));
  EXPECT_EQ(PartLetters(read.c, read.lengthC), PartLetters(written.c, written.lengthC));
  EXPECT_EQ(PartLetters(read.d, read.lengthD), PartLetters(written.d, written.lengthD));
}

TEST(ProgramLinesTest, EveryFormattedProgramParsesBack) {
  // 5 fixed programs and 2000 random ones, taken through the two program lines alone, without a
  // score, a map or a file.
  for (const CProgram& program : SamplePrograms(2000)) {
    CProgramLines lines;
    FormatProgramLines(program, &lines);
    CProgram read{};
    std::string reason;
    // Stops at the first program that does not parse and prints its body line with the reason.
    ASSERT_TRUE(ParseProgramLines(lines.body, lines.main, &read, &reason)) << reason << "\n" << lines.body;
    ExpectSameProgram(read, program);
  }
}

TEST(SolutionRoundTripTest, EveryWrittenFileReadsBackToItsProgramScoreAndMap) {
  zt::CTempDir dir;
  std::vector<std::string> rows = zt::EmptyBoard();
  rows[0] = std::string(25, '#');
  rows[3][7] = 'o';
  // The trap and the start are given as a level file shows them. Neither '*' nor 'u' may stand in
  // a solution file's map, so the round trip also covers the step from one notation to the other.
  rows[4][7] = '*';
  rows[9][9] = 'u';
  rows[24][0] = 'o';
  const auto level = zt::MakeLevel(dir, "mixed", rows, 1000, 20);
  const std::vector<std::int32_t> scores{1, 332, 1111, 2857, INT32_MAX};
  const std::vector<CProgram> programs = SamplePrograms(40);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    CProgramLines lines;
    FormatProgramLines(programs[i], &lines);
    // The scores are dealt out in turn: the 45 programs use each of the five values nine times,
    // with the largest 32-bit score among them.
    const std::int32_t score = scores[i % scores.size()];
    std::string error;
    // The programs share one level and so one output path. Each must be read back before the next
    // is written, and a file left from the round before would show as a wrong program or score.
    ASSERT_TRUE(WriteSolutionFile(*level, score, lines, &error)) << error;
    CSolutionFile file;
    std::string reason;
    ASSERT_EQ(ReadSolutionFile(level->outputPath, &file, &reason), ESolutionRead::kRead) << reason;
    EXPECT_EQ(file.score, score);
    ExpectSameProgram(file.program, programs[i]);
    EXPECT_TRUE(SameMap(file, *level));
  }
}

TEST(SameMapTest, OneCellApartIsAnotherMap) {
  zt::CTempDir dir;
  std::vector<std::string> rows = zt::EmptyBoard();
  rows[9][9] = 'u';
  rows[3][7] = 'o';
  const auto level = zt::MakeLevel(dir, "one", rows, 1000, 20);
  CSolutionFile file;
  // Filled from the level's own rows, so the maps start out equal and each later difference is one
  // made on purpose.
  const std::vector<std::string> map = zt::MapRows(*level);
  for (int row = 0; row < 25; ++row) file.map[row] = map[static_cast<std::size_t>(row)];
  EXPECT_TRUE(SameMap(file, *level));
  // The map is stored by column: a transposed comparison would miss this cell.
  file.map[3][7] = '.';
  // Moves the target from row 3, column 7 to its mirror place at row 7, column 3.
  file.map[7][3] = 'o';
  EXPECT_FALSE(SameMap(file, *level));
  // Both cells are put back first, so the shortened row below is the only difference left.
  file.map[7][3] = '.';
  file.map[3][7] = 'o';
  // Leaves the last row with 24 characters that all agree with the level. The comparison has to
  // notice the missing cell and not just compare the ones present.
  file.map[24].pop_back();
  EXPECT_FALSE(SameMap(file, *level));
}

}  // namespace
