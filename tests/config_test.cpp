// Configuration loading: integer attributes with atoi rules, exact element
// and attribute names, only the first of each element, the level list.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "app/config.h"
#include "core/settings.h"
#include "core/startup_error.h"
#include "test_support.h"

namespace {

struct IntCase {
  const char* text;
  std::int32_t expected;
};
// Printed as the text it reads, made an identifier, so that CTest names stay
// the same between builds.
void PrintTo(const IntCase& c, std::ostream* os) {
  std::string name = "text_";
  for (const char* p = c.text; *p; ++p) {
    const char ch = *p;
    name += (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') ? std::string(1, ch)
            : ch == '-'                                           ? std::string("minus")
            : ch == '+'                                           ? std::string("plus")
                                                                  : std::string("_");
  }
  *os << (*c.text ? name : std::string("empty"));
}

class ParseIntAttributeTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(ParseIntAttributeTest, FollowsAtoiAndSaturates) {
  EXPECT_EQ(ParseIntAttribute(GetParam().text), GetParam().expected) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseIntAttributeTest,
    ::testing::Values(IntCase{"12abc", 12}, IntCase{"", 0}, IntCase{"abc", 0}, IntCase{" 42", 42},
                      IntCase{"\t\n 8", 8}, IntCase{"+7", 7}, IntCase{"-3", -3},
                      IntCase{"- 3", 0}, IntCase{"3 4", 3}, IntCase{"007", 7},
                      IntCase{"2147483647", INT_MAX}, IntCase{"2147483648", INT_MAX},
                      IntCase{"99999999999", INT_MAX}, IntCase{"-2147483648", INT_MIN},
                      IntCase{"-2147483649", INT_MIN}, IntCase{"-99999999999", INT_MIN},
                      // Beyond even a 64-bit long: still saturates, never wraps.
                      IntCase{"999999999999999999999999", INT_MAX},
                      IntCase{"-999999999999999999999999", INT_MIN}),
    zt::ParamName());

// A one-level board: start in the middle of an empty 25x25 area.
std::string SimpleLevel() {
  std::vector<std::string> board = zt::EmptyBoard();
  board[12][12] = 'u';
  return zt::LevelText(board, 100, 10);
}

class LoadConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zt::ResetGlobals();
    level_ = dir_.File("level.txt");
    zt::WriteFile(level_, SimpleLevel());
  }
  void TearDown() override { zt::ResetGlobals(); }

  // Writes the document and loads it.
  void Load(const std::string& xml) {
    const std::string cfg = dir_.File("mpZorbel.cfg");
    zt::WriteFile(cfg, xml);
    LoadConfig(cfg.c_str());
  }
  std::string LevelElement(const std::string& tag, const std::string& output) const {
    return "<Level Tag=\"" + tag + "\" Input=\"" + level_ + "\" Output=\"" + output + "\"/>";
  }

  zt::CTempDir dir_;
  std::string level_;
};

TEST_F(LoadConfigTest, ReadsEverySettingFromAnyRootName) {
  Load("<?xml version=\"1.0\"?>\n<!-- comment first -->\n<Whatever>\n<Settings>\n"
       "<Cluster ComputersCount=\"3\" ComputerID=\"2\"/>\n"
       "<Generator MaxProgramSize=\"11\" MaxParamASize=\"4\" MaxParamBSize=\"5\" "
       "MaxParamCSize=\"6\" MaxParamDSize=\"5\"/>\n"
       "<Simulator MaximumDepth=\"300\"/>\n</Settings>\n</Whatever>\n");
  EXPECT_EQ(g_Settings.computersCount, 3);
  EXPECT_EQ(g_Settings.computerId, 2);
  EXPECT_EQ(g_Settings.maxProgramSize, 11);
  EXPECT_EQ(g_Settings.maxParamASize, 4);
  EXPECT_EQ(g_Settings.maxParamBSize, 5);
  EXPECT_EQ(g_Settings.maxParamCSize, 6);
  EXPECT_EQ(g_Settings.maxParamDSize, 5);  // only zero/non-zero matters later, but the value is kept
  EXPECT_EQ(g_Settings.maximumDepth, 300);
  EXPECT_TRUE(g_Levels.empty());
}

TEST_F(LoadConfigTest, AttributeTextsGoThroughAtoiRules) {
  Load("<R><Settings><Generator MaxProgramSize=\"12abc\" MaxParamASize=\"\" "
       "MaxParamBSize=\"99999999999\" MaxParamCSize=\"-99999999999\" MaxParamDSize=\"+7\"/>"
       "<Cluster ComputersCount=\" 42\" ComputerID=\"-3\"/></Settings></R>");
  EXPECT_EQ(g_Settings.maxProgramSize, 12);
  EXPECT_EQ(g_Settings.maxParamASize, 0);
  EXPECT_EQ(g_Settings.maxParamBSize, INT_MAX);
  EXPECT_EQ(g_Settings.maxParamCSize, INT_MIN);
  EXPECT_EQ(g_Settings.maxParamDSize, 7);
  EXPECT_EQ(g_Settings.computersCount, 42);
  EXPECT_EQ(g_Settings.computerId, -3);
}

TEST_F(LoadConfigTest, MissingAttributeGivesZeroEvenOverAnEarlierValue) {
  g_Settings.maxParamBSize = 99;
  g_Settings.computerId = 99;
  Load("<R><Settings><Cluster ComputersCount=\"2\"/>"
       "<Generator MaxProgramSize=\"9\" MaxParamASize=\"3\"/></Settings></R>");
  EXPECT_EQ(g_Settings.computersCount, 2);
  EXPECT_EQ(g_Settings.computerId, 0);
  EXPECT_EQ(g_Settings.maxProgramSize, 9);
  EXPECT_EQ(g_Settings.maxParamASize, 3);
  EXPECT_EQ(g_Settings.maxParamBSize, 0);
}

TEST_F(LoadConfigTest, MissingElementLeavesItsSettingsUntouched) {
  g_Settings.maximumDepth = 77;  // no Simulator element below
  g_Settings.computersCount = 5;  // no Cluster element below
  Load("<R><Settings><Generator MaxProgramSize=\"9\"/></Settings></R>");
  EXPECT_EQ(g_Settings.maximumDepth, 77);
  EXPECT_EQ(g_Settings.computersCount, 5);
  EXPECT_EQ(g_Settings.maxProgramSize, 9);
}

TEST_F(LoadConfigTest, NamesAreMatchedExactly) {
  Load("<R><settings><Cluster ComputersCount=\"4\" ComputerID=\"1\"/></settings>"
       "<Settings><Cluster ComputersCount=\"2\" ComputerId=\"1\"/>"
       "<generator MaxProgramSize=\"9\"/>"
       "<Simulator maximumDepth=\"50\"/></Settings>"
       "<levels>" + LevelElement("lower", "o.txt") + "</levels>"
       "<Levels><level Tag=\"lower\" Input=\"" + level_ + "\" Output=\"l.txt\"/>" +
       LevelElement("exact", "e.txt") + "</Levels></R>");
  EXPECT_EQ(g_Settings.computersCount, 2);  // from the correctly spelled Settings
  EXPECT_EQ(g_Settings.computerId, 0);      // "ComputerId" is not "ComputerID"
  EXPECT_EQ(g_Settings.maxProgramSize, 0);
  EXPECT_EQ(g_Settings.maximumDepth, 0);
  ASSERT_EQ(g_Levels.size(), 1u);  // neither <levels> nor <level> is seen
  EXPECT_EQ(g_Levels[0]->tag, "exact");
}

TEST_F(LoadConfigTest, OnlyFirstSettingsAndFirstChildOfEachKindAreRead) {
  // The first Settings lacks a Cluster; the second one's Cluster must not be used.
  Load("<R><Settings>"
       "<Generator MaxProgramSize=\"8\" MaxParamASize=\"2\"/>"
       "<Generator MaxProgramSize=\"30\" MaxParamASize=\"20\"/>"
       "<Simulator MaximumDepth=\"10\"/><Simulator MaximumDepth=\"20\"/>"
       "</Settings><Settings><Cluster ComputersCount=\"9\" ComputerID=\"8\"/>"
       "<Generator MaxProgramSize=\"40\"/></Settings></R>");
  EXPECT_EQ(g_Settings.maxProgramSize, 8);
  EXPECT_EQ(g_Settings.maxParamASize, 2);
  EXPECT_EQ(g_Settings.maximumDepth, 10);
  EXPECT_EQ(g_Settings.computersCount, 0);
  EXPECT_EQ(g_Settings.computerId, 0);
}

TEST_F(LoadConfigTest, LevelsAppendedInDocumentOrderFromFirstLevelsOnly) {
  Load("<R><Levels>" + LevelElement("first", "out1.txt") + "<Note/>" +
       LevelElement("second", "sub/out2.txt") + "<Group>" + LevelElement("nested", "n.txt") +
       "</Group>" + LevelElement("third", "out3.txt") + "</Levels><Levels>" +
       LevelElement("ignored", "i.txt") + "</Levels></R>");
  ASSERT_EQ(g_Levels.size(), 3u);
  EXPECT_EQ(g_Levels[0]->tag, "first");
  EXPECT_EQ(g_Levels[0]->outputPath, "out1.txt");
  EXPECT_EQ(g_Levels[1]->tag, "second");
  EXPECT_EQ(g_Levels[1]->outputPath, "sub/out2.txt");
  EXPECT_EQ(g_Levels[2]->tag, "third");
  EXPECT_EQ(g_Levels[2]->outputPath, "out3.txt");
  for (const auto& level : g_Levels) {
    EXPECT_EQ(level->points, 100);
    EXPECT_EQ(level->maxsize, 10);
    EXPECT_EQ(level->startState, (27 * 13 + 13) * 16);
    EXPECT_EQ(level->best.load(), 0);
  }
  EXPECT_FALSE(zt::FileExists(dir_.File("out1.txt")));  // loading writes no solution file
}

TEST_F(LoadConfigTest, LevelsWithoutSettingsStillLoad) {
  Load("<R><Levels>" + LevelElement("only", "o.txt") + "</Levels></R>");
  ASSERT_EQ(g_Levels.size(), 1u);
  EXPECT_EQ(g_Settings.maxProgramSize, 0);
  EXPECT_EQ(g_Settings.computersCount, 0);
}

TEST_F(LoadConfigTest, DocumentWithoutRootLoadsNothing) {
  Load("<?xml version=\"1.0\"?>\n<!-- no element at all -->\n");
  EXPECT_EQ(g_Settings.maxProgramSize, 0);
  EXPECT_TRUE(g_Levels.empty());
}

TEST_F(LoadConfigTest, UnloadableDocumentIsTheStdoutFailure) {
  for (const std::string& xml : {std::string(), std::string("<R><Settings></R>"),
                                 std::string("not xml at all")}) {
    SCOPED_TRACE(xml);
    try {
      Load(xml);
      ADD_FAILURE() << "no error";
    } catch (const CStartupError& error) {
      EXPECT_STREQ(error.what(), "Failed to load config file.");
      EXPECT_TRUE(error.onStdout());
    }
  }
  try {
    LoadConfig(dir_.File("absent.cfg").c_str());
    ADD_FAILURE() << "no error";
  } catch (const CStartupError& error) {
    EXPECT_STREQ(error.what(), "Failed to load config file.");
    EXPECT_TRUE(error.onStdout());
  }
}

TEST_F(LoadConfigTest, LevelWithoutAnAttributeIsRejectedByName) {
  for (const char* missing : {"Tag", "Input", "Output"}) {
    SCOPED_TRACE(missing);
    zt::ResetGlobals();
    std::string attrs;
    if (std::string(missing) != "Tag") attrs += " Tag=\"t\"";
    if (std::string(missing) != "Input") attrs += " Input=\"" + level_ + "\"";
    if (std::string(missing) != "Output") attrs += " Output=\"o.txt\"";
    try {
      Load("<R><Levels><Level" + attrs + "/></Levels></R>");
      ADD_FAILURE() << "no error";
    } catch (const CStartupError& error) {
      const std::string message = error.what();
      EXPECT_FALSE(error.onStdout());
      EXPECT_NE(message.find("mpZorbel.cfg"), std::string::npos) << message;
      EXPECT_NE(message.find(missing), std::string::npos) << message;
    }
  }
}

}  // namespace
