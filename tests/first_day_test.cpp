// What a new user meets on a first day, through the real program: each
// mistake gets one clear line and the documented status, warnings leave
// the results as they were, and reruns and merges leave no clutter.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "cluster_support.h"
#include "core/settings.h"
#include "commands/checkpoint.h"
#include "test_support.h"

namespace {

std::string JoinedRows(const std::vector<std::string>& rows, const std::string& end = "\n") {
  std::string text;
  for (const std::string& row : rows) text += row + end;
  return text;
}

// A target right above the start: every run of size 7 solves it.
std::vector<std::string> Board() {
  std::vector<std::string> board = zt::EmptyBoard();
  board[12][12] = 'u';
  board[11][12] = 'o';
  return board;
}

class FirstDayTest : public ::testing::Test {
 protected:
  void WriteConfig(const std::vector<zt::CConfigSpec::Level>& levels, int maxSize = 7) {
    zt::CConfigSpec config;
    config.maxProgramSize = maxSize;
    config.levels = levels;
    zt::WriteFile(dir_.File("mpZorbel.cfg"), zt::ConfigText(config));
  }
  zt::CRunResult Run(const std::vector<std::string>& args = {}) { return zt::RunProgramWith(dir_.path(), args); }

  zt::CTempDir dir_;
};

TEST_F(FirstDayTest, AConfigurationThatCannotBeLoadedSaysWhereAndWhatToDo) {
  const struct {
    const char* name;
    const char* text;  // nullptr: no file at all
    const char* reason;
  } cases[] = {
      {"none in the folder", nullptr,
       "mpZorbel.cfg: cannot be opened: No such file or directory; run in the folder of a configuration, name "
       "one with -c PATH, or copy the examples/ folder to start from"},
      // TinyXML places no error found at the very end of the text.
      {"ends inside an element", "<a><b>",
       "mpZorbel.cfg: Error reading Element value. (the file ends at line 1, before element 'b' (line 1, "
       "column 4) is closed)"},
      {"ends inside an element on a later line", "<Config>\n  <Settings>\n   <Cluster/>",
       "mpZorbel.cfg: Error reading Element value. (the file ends at line 3, before element 'Settings' (line "
       "2, column 3) is closed)"},
      {"ends after a line end", "<a>\n  <Levels>\n",
       "mpZorbel.cfg: Error reading end tag. (line 3, column 1: the file ends at line 2, before element "
       "'Levels' (line 2, column 3) is closed)"},
      {"ends inside a comment", "<a>\n<!-- x",
       "mpZorbel.cfg: Error reading Element value. (the file ends at line 2, before a comment (line 2, column "
       "1) is closed)"},
      {"an error with its own place keeps it", "<a></b>", "mpZorbel.cfg: Error reading end tag. (line 1, column 4)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(dir_.File("mpZorbel.cfg").c_str());
    if (c.text) zt::WriteFile(dir_.File("mpZorbel.cfg"), c.text);
    const zt::CRunResult result = Run();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Failed to load config file.\n");
    EXPECT_EQ(result.err, std::string("mpZorbel: ") + c.reason + "\n");
  }
  // A configuration named on the command line needs no hint where to find one.
  const zt::CRunResult named = Run({"-c", "other.cfg"});
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.err, "mpZorbel: other.cfg: cannot be opened: No such file or directory\n");
}

// A mistyped option or word names what was probably meant, as a mistyped
// configuration name does; status 2, nothing read or written.
TEST_F(FirstDayTest, MistypedOptionsAndWordsNameWhatWasMeant) {
  const std::string help = "Run 'mpZorbel --help' for the options.\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--progress", "liv"},
       "mpZorbel: --progress: 'liv' is not a choice; give auto, live, lines or never (did you mean live?)\n"},
      {{"--progress", "sometimes"}, "mpZorbel: --progress: 'sometimes' is not a choice; give auto, live, lines or never\n"},
      {{"--resum"}, "mpZorbel: The following argument was not expected: --resum; did you mean --resume?\n"},
      {{"--progres=live"},
       "mpZorbel: The following argument was not expected: --progres=live; did you mean --progress?\n"},
      {{"--keep"}, "mpZorbel: The following argument was not expected: --keep; did you mean --keep-better?\n"},
      {{"chek"}, "mpZorbel: The following argument was not expected: chek; did you mean check?\n"},
      {{"check", "--verbos"}, "mpZorbel: The following argument was not expected: --verbos; did you mean --verbose?\n"},
      {{"merge", "--confg", "x.cfg", "a"},
       "mpZorbel: The following argument was not expected: --confg; did you mean --config?\n"},
      // Nothing near enough, or near several: no guess.
      {{"--frobnicate"}, "mpZorbel: The following argument was not expected: --frobnicate\n"},
      {{"--computer"}, "mpZorbel: The following argument was not expected: --computer; did you mean --computers?\n"},
      {{"-x"}, "mpZorbel: The following argument was not expected: -x\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const zt::CRunResult result = Run(c.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err + help);
  }
  // The words are taken whatever their case.
  EXPECT_EQ(Run({"--progress", "NEVER"}).err.find("--progress"), std::string::npos);
}

// A command line the configuration cannot go with is a usage error, as a
// bad option is: status 2, one line, and nothing searched or written.
TEST_F(FirstDayTest, ACommandLineTheConfigurationCannotGoWithIsAUsageError) {
  zt::WriteFile(dir_.File("l.txt"), zt::LevelText(Board(), 100, 10));
  WriteConfig({{"l", "l.txt", "l.sol"}}, 9);
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"--computers", "3", "--computer-id", "5"}, "mpZorbel: computer 5 is not one of the 3 computers (0 to 2)\n"},
      {{"--computer-id", "1"}, "mpZorbel: computer 1 is not one of the 1 computers (0 to 0)\n"},
      {{"--from-size", "10"},
       "mpZorbel: --from-size 10 is above MaxProgramSize 9 of 'mpZorbel.cfg': there is no size to search\n"},
      {{"plan", "--computers", "2", "--computer-id", "2"},
       "mpZorbel: computer 2 is not one of the 2 computers (0 to 1)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const zt::CRunResult result = Run(c.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_FALSE(zt::FileExists(dir_.File("l.sol")));
  }
  // The last size is still a size to start at.
  EXPECT_EQ(Run({"--from-size", "9"}).status, 0);
}

// The board is read by characters, so a line of another length moves cells;
// the level still reads as the format says and the run goes on.
TEST_F(FirstDayTest, LevelFilesWhoseLinesDoNotLineUpWithTheRowsAreWarnedAbout) {
  const std::vector<std::string> board = Board();
  const std::string tail = "points 100\nmaxsize 10\n";
  std::vector<std::string> shortRow = board, shortRows = board, leading = board, twoStarts = board;
  shortRow[3].pop_back();
  shortRows[3].pop_back();
  shortRows[9].pop_back();
  leading[1] = " " + leading[1];
  twoStarts[2][4] = 'u';
  const std::string where = "mpZorbel: warning: level file 'l.txt' (level 'l'): ";
  const struct {
    const char* name;
    std::string text;
    std::string warning;  // "" for none
  } cases[] = {
      {"25 characters a line", JoinedRows(board) + tail, ""},
      {"line ends CR LF", JoinedRows(board, "\r\n") + tail, ""},
      {"blank lines and trailing blanks", JoinedRows(board, "  \n\n") + tail, ""},
      {"one line short", JoinedRows(shortRow) + tail,
       where + "line 4 has 24 characters, not 25: its line end is read as a wall\n"},
      {"two lines short", JoinedRows(shortRows) + tail,
       where + "line 4 has 24 characters, not 25: its line end is read as a wall (2 lines of the board are not "
               "25 characters)\n"},
      {"a blank before a row", JoinedRows(leading) + tail,
       where + "line 2 has 26 characters, not 25: the white space at its start is skipped, not read as walls\n"},
      {"two start cells", JoinedRows(twoStarts) + tail,
       where + "the board has 2 start cells 'u'; the robot starts at the last, row 13 column 13, and the others "
               "are empty cells\n"},
  };
  WriteConfig({{"l", "l.txt", "l.sol"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zt::WriteFile(dir_.File("l.txt"), c.text);
    std::remove(dir_.File("l.sol").c_str());
    const zt::CRunResult result = Run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, c.warning);
    // The warning changes nothing: the target above the start is found.
    EXPECT_EQ(zt::ReadFile(dir_.File("l.sol")).substr(0, 4), "142\n");
  }

  // A line too long shifts every row after it, and the last row runs into
  // the points line: the error names the likely cause.
  std::vector<std::string> longRow = board;
  longRow[2] += "..";
  zt::WriteFile(dir_.File("l.txt"), JoinedRows(longRow) + tail);
  const zt::CRunResult result = Run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "mpZorbel: level file 'l.txt' (level 'l'): no readable 'points' line after the board; "
                        "line 3 has 27 characters, not 25: the characters after the 25th begin the next row\n");
}

TEST_F(FirstDayTest, EmptyAndRepeatedTagsAreWarnedAbout) {
  zt::WriteFile(dir_.File("l.txt"), zt::LevelText(Board(), 100, 10));
  WriteConfig({{"a", "l.txt", "a.sol"}, {"", "l.txt", "b.sol"}, {"a", "l.txt", "c.sol"}});
  const zt::CRunResult result = Run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err,
            "mpZorbel: warning: mpZorbel.cfg: Level element 2 (line 10) has an empty Tag: its result lines name "
            "no level\n"
            "mpZorbel: warning: mpZorbel.cfg: Level element 3 (line 11) has the Tag 'a' of Level element 1 (line "
            "9): their result lines and journal entries cannot be told apart\n");
  for (const char* name : {"a.sol", "b.sol", "c.sol"}) EXPECT_TRUE(zt::FileExists(dir_.File(name))) << name;
}

// A rerun of the same search keeps each earlier file before its first
// replacement, finds the same programs again, and removes the copy; a
// shorter rerun leaves the better one, and check names it.
TEST_F(FirstDayTest, ARerunLeavesOnlyTheEarlierFilesThatAreBetter) {
  zt::WriteExampleRun(dir_.path(), 11);
  ASSERT_EQ(Run().status, 0);
  std::vector<std::string> first;
  for (const char* tag : zt::kExampleLevels) first.push_back(zt::ReadFile(dir_.File(std::string(tag) + ".sol.txt")));
  const std::vector<std::string> listing = zt::Listing(dir_.path());

  const zt::CRunResult again = Run();
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(zt::Listing(dir_.path()), listing);
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(zt::ReadFile(dir_.File(std::string(zt::kExampleLevels[i]) + ".sol.txt")), first[i]);
  }
  // The writer may have skipped a level's first programs for better ones
  // found meanwhile: what was kept differs from run to run, but every
  // copy kept is removed again.
  for (const std::string& line : zt::Lines(again.err)) {
    const std::size_t at = line.find("' before replacing it");
    if (at == std::string::npos) continue;
    const std::string kept = line.substr(line.rfind(" as '", at) + 5, at - line.rfind(" as '", at) - 5);
    EXPECT_NE(again.err.find("removed '" + kept + "' again: the new solution file is as good"), std::string::npos)
        << again.err;
  }

  // Up to size 9 field reaches 248 only: its 372 stays beside it.
  zt::WriteFile(dir_.File("mpZorbel.cfg"),
                zt::Replaced(zt::ReadFile(dir_.File("mpZorbel.cfg")), "MaxProgramSize=\"11\"", "MaxProgramSize=\"9\""));
  ASSERT_EQ(Run().status, 0);
  EXPECT_EQ(zt::ReadFile(dir_.File("field.sol.txt.prev")), first[1]);
  const zt::CRunResult check = Run({"check"});
  EXPECT_EQ(check.status, 0);
  EXPECT_NE(check.out.find("level field: 'field.sol.txt.prev' holds a better solution than 'field.sol.txt' "
                           "(score 372 against 248); rename it to keep it\n"),
            std::string::npos)
      << check.out;
  // One that is no better is not named.
  EXPECT_EQ(check.out.find("free.sol.txt.prev"), std::string::npos) << check.out;
}

TEST_F(FirstDayTest, MergeSkipsWhatIsNotAFolderAndWarnsAboutUnfinishedShares) {
  for (const char* share : {"run-0", "run-1"}) {
    ASSERT_EQ(mkdir(dir_.File(share).c_str(), 0755), 0);
    zt::WriteExampleRun(dir_.File(share), 9, 2, share[4] - '0');
    ASSERT_EQ(zt::RunProgramWith(dir_.path(), {"-c", std::string(share) + "/mpZorbel.cfg", "--progress", "never"})
                  .status,
              0);
    zt::WriteFile(dir_.File(std::string(share) + ".log"), "log\n");
  }
  zt::WriteExampleRun(dir_.path(), 9);
  // run-1 as a run stopped in size 8 would have left it.
  CCheckpoint checkpoint;
  std::string reason;
  ASSERT_TRUE(ReadCheckpoint(dir_.File("run-1/mpZorbel.checkpoint"), &checkpoint, &reason)) << reason;
  ASSERT_TRUE(checkpoint.finished);
  checkpoint.finished = false;
  checkpoint.size = 8;
  checkpoint.done = 1;
  // Nor has such a run finished sizes 8 and 9.
  while (!checkpoint.history.empty() && checkpoint.history.back().size >= 8) checkpoint.history.pop_back();
  ASSERT_TRUE(WriteCheckpoint(dir_.File("run-1/mpZorbel.checkpoint"), checkpoint, &reason)) << reason;

  const zt::CRunResult merge = zt::RunShell(dir_.path(), zt::Binary() + " merge run-*");
  EXPECT_EQ(merge.status, 0);
  EXPECT_EQ(merge.err,
            "mpZorbel: merge: skipped 'run-0.log', 'run-1.log': not folders\n"
            "mpZorbel: warning: the run in 'run-1' is not finished: its checkpoint stops in size 8 of 9; its "
            "files may lack its share's best programs (go on there with --resume)\n");
  EXPECT_EQ(zt::Lines(merge.out).size(), 6u) << merge.out;

  const zt::CRunResult none = zt::RunShell(dir_.path(), zt::Binary() + " merge run-0.log");
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "mpZorbel: merge: skipped 'run-0.log': not a folder\nmpZorbel: merge: no folder to merge "
                      "from\n");
}

}  // namespace
