// The real program run in a scratch directory: configuration failures,
// unusable input rejected before any search, and the shortest valid runs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// A level that every size-7 candidate improves on: a target right above the
// start, so a run that got as far as the search would write good.sol.
std::string GoodLevel() {
  std::vector<std::string> board = zt::EmptyBoard();
  board[12][12] = 'u';
  board[11][12] = 'o';
  // With 100 points and maxsize 10, a solution of size 7 that takes the one target scores 100 * 10
  // / 7 = 142, the score expected in the test of control bytes below.
  return zt::LevelText(board, 100, 10);
}

// Gives 25 rows of 26 bytes, line end included, and no points or maxsize lines. The cases of
// unusable level files cut this text short or add lines to it.
std::string BoardWithStart() {
  std::vector<std::string> board = zt::EmptyBoard();
  board[5][5] = 'u';
  std::string text;
  for (const auto& row : board) text += row + "\n";
  return text;
}

// Each test gets its own fixture object and so its own dir_, with good.txt already in it. Tests
// write the configuration, and where needed bad.txt, before they call Run.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override { zt::WriteFile(dir_.File("good.txt"), GoodLevel()); }

  // Two levels: the good one first, so that a start-up which wrongly went
  // on would have something to solve, then the one under test.
  zt::CConfigSpec TwoLevels() const {
    zt::CConfigSpec config;
    config.levels = {{"good", "good.txt", "good.sol"}, {"bad", "bad.txt", "bad.sol"}};
    return config;
  }
  void WriteConfig(const std::string& text) { zt::WriteFile(dir_.File("mpZorbel.cfg"), text); }
  zt::CRunResult Run() { return zt::RunProgram(dir_.path()); }

  // Exit 1, nothing on stdout, one stderr line naming every word, no solution file.
  void ExpectRejected(const std::vector<std::string>& words) {
    const zt::CRunResult result = Run();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    // Has to stop here when stderr is empty: find would give npos, and size() - 1 wraps around to
    // the same value, so the check for a single line would pass.
    ASSERT_FALSE(result.err.empty());
    // The first line end must also be the last character, which means exactly one complete line.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "not exactly one line: " << result.err;
    EXPECT_EQ(result.err.rfind("mpZorbel: ", 0), 0u) << result.err;
    for (const std::string& word : words) {
      EXPECT_NE(result.err.find(word), std::string::npos) << "'" << word << "' not in: " << result.err;
    }
    // The good level comes first and is easy to solve, so a solution file here would show that the
    // run went on to the search in spite of the error.
    EXPECT_FALSE(zt::FileExists(dir_.File("good.sol")));
    EXPECT_FALSE(zt::FileExists(dir_.File("bad.sol")));
  }

  zt::CTempDir dir_;
};

TEST_F(CliTest, UnloadableConfigurationPrintsTheFixedMessageOnStdoutAndTheReasonOnStderr) {
  const std::string cfg = dir_.File("mpZorbel.cfg");
  std::string deep;
  // Opens 40,000 elements and closes none. The expected reason names the limit of 2000 levels, so
  // the refusal has to come from the depth and not from the missing end tags.
  for (int i = 0; i < 40000; ++i) deep += "<a>";
  const struct {
    const char* name;
    // A std::function because most of these lambdas capture the fixture or cfg, which a plain
    // function pointer could not hold.
    std::function<void()> make;  // nothing made: no configuration file at all
    const char* reason;
  } cases[] = {
      {"missing", [] {}, "mpZorbel.cfg: cannot be opened: No such file or directory"},
      {"empty", [&] { WriteConfig(""); }, "mpZorbel.cfg: Error document empty."},
      {"white space only", [&] { WriteConfig("  \n\n"); }, "mpZorbel.cfg: Error document empty."},
      {"unclosed element", [&] { WriteConfig("<Config><Settings></Config>\n"); },
       "mpZorbel.cfg: Error reading end tag. (line 1, column 19)"},
      {"not XML", [&] { WriteConfig("ComputersCount=1\n"); }, "mpZorbel.cfg: Error document empty."},
      {"folder", [&] { ASSERT_EQ(mkdir(cfg.c_str(), 0755), 0); }, "mpZorbel.cfg: is a folder, not a file"},
      {"FIFO", [&] { ASSERT_EQ(mkfifo(cfg.c_str(), 0644), 0); }, "mpZorbel.cfg: is not a regular file"},
      {"link to /dev/zero", [&] { ASSERT_EQ(symlink("/dev/zero", cfg.c_str()), 0); },
       "mpZorbel.cfg: is not a regular file"},
      {"sequence cut off at the end", [&] { WriteConfig(std::string("\xef\xbb\xbf<a b=\"\xd4", 10)); },
       "mpZorbel.cfg: Error parsing Element. (line 1, column 4)"},
      {"nested 40,000 deep", [&] { WriteConfig(deep); },
       "mpZorbel.cfg: elements are nested more than 2000 deep; the document is not parsed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have left a file, a folder, a FIFO or a link under this name. rm -rf
    // removes any of them, takes away a link and not its target, and succeeds when there is
    // nothing.
    ASSERT_EQ(std::system(("rm -rf '" + cfg + "'").c_str()), 0);
    c.make();
    const zt::CRunResult result = Run();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Failed to load config file.\n");
    // Only the beginning is compared, so the message may say more after the reason.
    EXPECT_EQ(result.err.rfind(std::string("mpZorbel: ") + c.reason, 0), 0u) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  }
}

TEST_F(CliTest, DocumentWithoutRootElementRunsButSaysItHoldsNoConfiguration) {
  // Unlike the empty file above, these documents parse but hold no root element, so the run ends
  // normally with a warning instead of failing.
  for (const char* text : {"<?xml version=\"1.0\"?>\n", "<!-- nothing -->\n", "<!DOCTYPE cfg>\n"}) {
    SCOPED_TRACE(text);
    WriteConfig(text);
    const zt::CRunResult result = Run();
    EXPECT_EQ(result.status, 0);
    // The clock times are masked, which allows the rest of the output to be compared exactly.
    EXPECT_EQ(zt::MaskTimeStamps(result.out), "TT:TT:TT | Done!\n");
    EXPECT_EQ(result.err, "mpZorbel: warning: mpZorbel.cfg: holds no configuration: no root element, so no "
                          "Settings and no Levels\n");
  }
}

TEST_F(CliTest, UnknownNamesAreWarnedAboutAndTheRunGoesOn) {
  zt::CConfigSpec config;
  config.maxProgramSize = 6;
  config.levels = {{"good", "good.txt", "good.sol"}};
  std::string text = zt::ConfigText(config);
  const std::size_t at = text.find("MaxProgramSize");
  // Replaces the 14 characters of the name and leaves its value of 6 in place. As the misspelled
  // attribute is not read, the setting is 0, and that brings the second warning about a limit
  // below 7.
  text.replace(at, 14, "MaxProgramSze");
  WriteConfig(text);
  const zt::CRunResult result = Run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(zt::MaskTimeStamps(result.out), "TT:TT:TT | Done!\n");
  EXPECT_EQ(result.err,
            "mpZorbel: warning: mpZorbel.cfg line 5: attribute 'MaxProgramSze' of Generator is not read; "
            "did you mean 'MaxProgramSize'? So MaxProgramSize is 0.\n"
            "mpZorbel: warning: mpZorbel.cfg: Generator MaxProgramSize is 0, below 7: no program is tried on "
            "the levels\n");
}

TEST_F(CliTest, LevelElementWithoutAnAttributeIsRejected) {
  for (const std::string attribute : {"Tag", "Input", "Output"}) {
    SCOPED_TRACE(attribute);
    // bad.txt holds a sound level, so the missing attribute is the only reason left to reject the
    // configuration.
    zt::WriteFile(dir_.File("bad.txt"), GoodLevel());
    std::string text = zt::ConfigText(TwoLevels());
    // Remove the attribute from the second Level element only.
    const std::size_t second = text.find("Tag=\"bad\"");
    // Starts one character early so that the blank before Tag is found as well; the first Level
    // element lies before this point and stays whole.
    const std::size_t at = text.find(" " + attribute + "=\"", second - 1);
    ASSERT_NE(at, std::string::npos);
    // The inner find gives the opening quote, the outer one the closing quote. For the Tag
    // attribute these are 5 and 9 characters after at, so 9 + 1 = 10 characters go, the leading
    // blank among them.
    text.erase(at, text.find('"', text.find('"', at) + 1) + 1 - at);
    // Makes sure that no attribute of this name is left in the rest of the text, as the run would
    // otherwise not test its absence.
    ASSERT_EQ(text.find(" " + attribute + "=\"", second - 1), std::string::npos);
    WriteConfig(text);
    ExpectRejected({"mpZorbel.cfg", "Level", attribute});
  }
}

TEST_F(CliTest, UnusableLevelFileIsRejected) {
  const std::string board = BoardWithStart();
  // The short file keeps 24 rows of 26 bytes and 10 characters of row 25, the row its message must
  // name. In the last case 65536 * 32768 is 2^31, one more than a signed 32-bit number holds.
  const struct {
    const char* name;
    bool exists;
    std::string text;
    const char* problem;
  } cases[] = {
      {"cannot be opened", false, "", "open"},
      {"ends before 25 full rows", true, board.substr(0, 26 * 24 + 10), "row 25"},
      {"no points", true, board, "points"},
      {"no maxsize", true, board + "points 10\n", "maxsize"},
      {"no start", true, zt::LevelText(zt::EmptyBoard(), 10, 10), "'u'"},
      {"points times maxsize overflows", true, board + "points 65536\nmaxsize 32768\n", "32-bit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the file of the case before, so that a case with exists false really finds none. The
    // result is ignored because the file may not be there.
    std::remove(dir_.File("bad.txt").c_str());
    if (c.exists) zt::WriteFile(dir_.File("bad.txt"), c.text);
    WriteConfig(zt::ConfigText(TwoLevels()));
    ExpectRejected({"bad.txt", c.problem});
  }
}

TEST_F(CliTest, SettingsTheSearchCannotRunWithAreRejected) {
  zt::WriteFile(dir_.File("bad.txt"), GoodLevel());
  const struct {
    const char* name;
    // These lambdas capture nothing, so they convert to a plain function pointer.
    void (*edit)(zt::CConfigSpec&);
    const char* setting;
  } cases[] = {
      {"no computers", [](zt::CConfigSpec& s) { s.computersCount = 0; }, "ComputersCount"},
      {"negative computers", [](zt::CConfigSpec& s) { s.computersCount = -1; }, "ComputersCount"},
      {"A too long", [](zt::CConfigSpec& s) { s.maxA = 257; }, "MaxParamASize"},
      {"B too long", [](zt::CConfigSpec& s) { s.maxB = 257; }, "MaxParamBSize"},
      {"C too long", [](zt::CConfigSpec& s) { s.maxC = 257; }, "MaxParamCSize"},
      {"stream too long", [](zt::CConfigSpec& s) { s.maximumDepth = 100000000; }, "MaximumDepth"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so that one case's edit does not carry over into the next.
    zt::CConfigSpec config = TwoLevels();
    c.edit(config);
    WriteConfig(zt::ConfigText(config));
    ExpectRejected({"mpZorbel.cfg", c.setting});
  }
}

TEST_F(CliTest, SettingsThatGenerateNoCandidateAreAccepted) {
  zt::WriteFile(dir_.File("bad.txt"), GoodLevel());
  const struct {
    const char* name;
    void (*edit)(zt::CConfigSpec&);
    // How many sizes are announced before the run ends. A limit below 7 announces none, while a
    // part limit that is too small still lets size 7 be announced although it has no candidates.
    int banners;
    const char* warning;
  } cases[] = {
      {"no computers below size 7", [](zt::CConfigSpec& s) { s.computersCount = 0; s.maxProgramSize = 6; }, 0,
       "MaxProgramSize is 6, below 7"},
      {"no computers, B below 2", [](zt::CConfigSpec& s) { s.computersCount = 0; s.maxB = 1; }, 1,
       "MaxParamBSize is 1, below 2"},
      {"no computers, A below 1", [](zt::CConfigSpec& s) { s.computersCount = 0; s.maxA = 0; }, 1,
       "MaxParamASize is 0, below 1"},
      {"parts at capacity below size 7",
       [](zt::CConfigSpec& s) { s.maxA = s.maxB = s.maxC = 256; s.maxProgramSize = 6; }, 0,
       "MaxProgramSize is 6, below 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zt::CConfigSpec config = TwoLevels();
    c.edit(config);
    WriteConfig(zt::ConfigText(config));
    const zt::CRunResult result = Run();
    EXPECT_EQ(result.status, 0);
    // The whole of stderr is compared, so a complaint about ComputersCount 0, which the test above
    // expects as an error, would fail here.
    EXPECT_EQ(result.err, std::string("mpZorbel: warning: mpZorbel.cfg: Generator ") + c.warning +
                              ": no program is tried on the levels\n");
    std::string expected;
    for (int i = 0; i < c.banners; ++i) {
      expected += std::string(97, '-') + "\nTT:TT:TT | Testing  " + std::to_string(7 + i) +
                  " byte programs.\n";
    }
    EXPECT_EQ(zt::MaskTimeStamps(result.out), expected + "TT:TT:TT | Done!\n");
    // good.txt can be solved at size 7, so the missing file confirms that no candidate was tried
    // on it.
    EXPECT_FALSE(zt::FileExists(dir_.File("good.sol")));
  }
}

TEST_F(CliTest, ValidRunBelowSizeSevenPrintsOnlyDoneAndWarns) {
  zt::CConfigSpec config;
  config.maxProgramSize = 6;
  config.levels = {{"good", "good.txt", "good.sol"}};
  WriteConfig(zt::ConfigText(config));
  const zt::CRunResult result = Run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(zt::MaskTimeStamps(result.out), "TT:TT:TT | Done!\n");
  EXPECT_EQ(result.err, "mpZorbel: warning: mpZorbel.cfg: Generator MaxProgramSize is 6, below 7: no program "
                        "is tried on the levels\n");
  EXPECT_FALSE(zt::FileExists(dir_.File("good.sol")));
}

// An Output that is another file of the run would destroy it at the first
// improvement: refused before anything is written, every file unchanged.
TEST_F(CliTest, OutputThatIsAnotherFileOfTheRunIsRefused) {
  zt::WriteFile(dir_.File("bad.txt"), GoodLevel());
  // The folder and the link exist so that the cases can name one file by several spellings:
  // through sub/.., through alias.txt, with a leading ./ and with a doubled slash.
  ASSERT_EQ(mkdir(dir_.File("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("good.txt", dir_.File("alias.txt").c_str()), 0);
  const struct {
    const char* name;
    const char* output;   // of level "bad"
    const char* other;    // what the message names
    // The end of the full path that the message gives in brackets. The part before it is left out
    // because it depends on the scratch directory.
    const char* path;
  } cases[] = {
      {"its own input", "bad.txt", "the Input of level 'bad'", "/bad.txt)"},
      {"another input through a/..", "sub/../good.txt", "the Input of level 'good'", "/good.txt)"},
      {"another input through a link", "alias.txt", "the Input of level 'good'", "/good.txt)"},
      {"the configuration file", "./mpZorbel.cfg", "the configuration file", "/mpZorbel.cfg)"},
      {"another output", "sub//../good.sol", "the Output of level 'good'", "/good.sol)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zt::CConfigSpec config = TwoLevels();
    config.levels[1].output = c.output;
    const std::string text = zt::ConfigText(config);
    WriteConfig(text);
    ExpectRejected({std::string("mpZorbel.cfg: the Output of level 'bad', '") + c.output + "', is " + c.other,
                    c.path, "it would be overwritten"});
    // All three files must be byte for byte what was written before the run. In the last case
    // good.sol does not exist yet, so two Outputs have to be recognized as the same file without
    // either being there.
    EXPECT_EQ(zt::ReadFile(dir_.File("mpZorbel.cfg")), text);
    EXPECT_EQ(zt::ReadFile(dir_.File("good.txt")), GoodLevel());
    EXPECT_EQ(zt::ReadFile(dir_.File("bad.txt")), GoodLevel());
  }
  zt::CConfigSpec config = TwoLevels();
  config.levels[1].output = "";
  WriteConfig(zt::ConfigText(config));
  ExpectRejected({"mpZorbel.cfg: level 'bad' has an empty Output"});
}

TEST_F(CliTest, LevelFileThatIsAFolderOrFifoIsRefused) {
  ASSERT_EQ(mkdir(dir_.File("bad.txt").c_str(), 0755), 0);
  WriteConfig(zt::ConfigText(TwoLevels()));
  ExpectRejected({"level file 'bad.txt' (level 'bad'): is a folder, not a file"});
  ASSERT_EQ(rmdir(dir_.File("bad.txt").c_str()), 0);
  // Opening a FIFO to read blocks until something opens it to write, so a program that did not
  // look at the file type first would hang here instead of reporting the error.
  ASSERT_EQ(mkfifo(dir_.File("bad.txt").c_str(), 0644), 0);
  ExpectRejected({"level file 'bad.txt' (level 'bad'): is not a regular file"});
}

// A tag may hold any byte through character references; printed raw, a
// line end in it would forge a result line of its own in the log.
TEST_F(CliTest, ControlBytesInTagsAreEscapedOnTheConsole) {
  zt::CConfigSpec config;
  // The references stand for a line end and an escape character. The text after the line end has
  // the shape of a result line, with a clock time of its own.
  config.levels = {{"x&#10;02:11:52 | For level y found PERFCT&#27;[2J", "good.txt", "good.sol"}};
  WriteConfig(zt::ConfigText(config));
  const zt::CRunResult result = Run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // The tag has to stay on one line, with its two control bytes shown as \x0a and \x1b. Its
  // made-up time is masked like the real ones, which is why TT:TT:TT also follows \x0a.
  EXPECT_EQ(zt::MaskTimeStamps(result.out),
            std::string(97, '-') + "\nTT:TT:TT | Testing  7 byte programs.\n"
            "TT:TT:TT | For level x\\x0aTT:TT:TT | For level y found PERFCT\\x1b[2J found PERFCT solution of  7 "
            "size. Score improved from    0 to  142\nTT:TT:TT | Done!\n");
  EXPECT_EQ(zt::ReadFile(dir_.File("good.sol")).substr(0, 4), "142\n");  // the solution file is as before
}

// The control for the rejections above: the same two levels with sound
// settings do reach the search and write a solution file.
TEST_F(CliTest, SoundConfigurationReachesTheSearch) {
  // Both levels have the same content here, so the second one must be solved and written too.
  zt::WriteFile(dir_.File("bad.txt"), GoodLevel());
  WriteConfig(zt::ConfigText(TwoLevels()));
  const zt::CRunResult result = Run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("Testing  7 byte programs."), std::string::npos) << result.out;
  EXPECT_TRUE(zt::FileExists(dir_.File("good.sol")));
  EXPECT_TRUE(zt::FileExists(dir_.File("bad.sol")));
}

}  // namespace
