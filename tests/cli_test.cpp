// The real program run in a scratch directory: configuration failures,
// unusable input rejected before any search, and the shortest valid runs.
#include <gtest/gtest.h>

#include <cstdio>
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
  return zt::LevelText(board, 100, 10);
}

std::string BoardWithStart() {
  std::vector<std::string> board = zt::EmptyBoard();
  board[5][5] = 'u';
  std::string text;
  for (const auto& row : board) text += row + "\n";
  return text;
}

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
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "not exactly one line: " << result.err;
    EXPECT_EQ(result.err.rfind("mpZorbel: ", 0), 0u) << result.err;
    for (const std::string& word : words) {
      EXPECT_NE(result.err.find(word), std::string::npos) << "'" << word << "' not in: " << result.err;
    }
    EXPECT_FALSE(zt::FileExists(dir_.File("good.sol")));
    EXPECT_FALSE(zt::FileExists(dir_.File("bad.sol")));
  }

  zt::CTempDir dir_;
};

TEST_F(CliTest, UnloadableConfigurationPrintsTheFixedMessageOnStdout) {
  const struct {
    const char* name;
    const char* text;  // nullptr: no configuration file at all
  } cases[] = {
      {"missing", nullptr},
      {"empty", ""},
      {"white space only", "  \n\n"},
      {"unclosed element", "<Config><Settings></Config>\n"},
      {"not XML", "ComputersCount=1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(dir_.File("mpZorbel.cfg").c_str());
    if (c.text) WriteConfig(c.text);
    const zt::CRunResult result = Run();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Failed to load config file.\n");
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(CliTest, LevelElementWithoutAnAttributeIsRejected) {
  for (const std::string attribute : {"Tag", "Input", "Output"}) {
    SCOPED_TRACE(attribute);
    zt::WriteFile(dir_.File("bad.txt"), GoodLevel());
    std::string text = zt::ConfigText(TwoLevels());
    // Remove the attribute from the second Level element only.
    const std::size_t second = text.find("Tag=\"bad\"");
    const std::size_t at = text.find(" " + attribute + "=\"", second - 1);
    ASSERT_NE(at, std::string::npos);
    text.erase(at, text.find('"', text.find('"', at) + 1) + 1 - at);
    ASSERT_EQ(text.find(" " + attribute + "=\"", second - 1), std::string::npos);
    WriteConfig(text);
    ExpectRejected({"mpZorbel.cfg", "Level", attribute});
  }
}

TEST_F(CliTest, UnusableLevelFileIsRejected) {
  const std::string board = BoardWithStart();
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
    int banners;
  } cases[] = {
      {"no computers below size 7", [](zt::CConfigSpec& s) { s.computersCount = 0; s.maxProgramSize = 6; }, 0},
      {"no computers, B below 2", [](zt::CConfigSpec& s) { s.computersCount = 0; s.maxB = 1; }, 1},
      {"no computers, A below 1", [](zt::CConfigSpec& s) { s.computersCount = 0; s.maxA = 0; }, 1},
      {"parts at capacity below size 7",
       [](zt::CConfigSpec& s) { s.maxA = s.maxB = s.maxC = 256; s.maxProgramSize = 6; }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zt::CConfigSpec config = TwoLevels();
    c.edit(config);
    WriteConfig(zt::ConfigText(config));
    const zt::CRunResult result = Run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    std::string expected;
    for (int i = 0; i < c.banners; ++i) {
      expected += std::string(97, '-') + "\nTT:TT:TT | Testing  " + std::to_string(7 + i) +
                  " byte programs.\n";
    }
    EXPECT_EQ(zt::MaskTimeStamps(result.out), expected + "TT:TT:TT | Done!\n");
    EXPECT_FALSE(zt::FileExists(dir_.File("good.sol")));
  }
}

TEST_F(CliTest, ValidRunBelowSizeSevenPrintsOnlyDone) {
  zt::CConfigSpec config;
  config.maxProgramSize = 6;
  config.levels = {{"good", "good.txt", "good.sol"}};
  WriteConfig(zt::ConfigText(config));
  const zt::CRunResult result = Run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(zt::MaskTimeStamps(result.out), "TT:TT:TT | Done!\n");
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(zt::FileExists(dir_.File("good.sol")));
}

// The control for the rejections above: the same two levels with sound
// settings do reach the search and write a solution file.
TEST_F(CliTest, SoundConfigurationReachesTheSearch) {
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
