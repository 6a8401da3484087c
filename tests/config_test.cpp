// Configuration loading: integer attributes with atoi rules, exact element
// and attribute names, only the first of each element, the level list.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include <tinyxml.h>

#include "app/config.h"
#include "app/config_text.h"
#include "app/config_warnings.h"
#include "app/output_paths.h"
#include "core/printable.h"
#include "core/settings.h"
#include "level/zorbel_level.h"
#include "core/startup_error.h"
#include "test_support.h"

namespace {

// One attribute text and the integer it must read as. text must not be null, because PrintTo walks
// it up to its NUL and the test passes it on as it is.
struct IntCase {
  const char* text;
  std::int32_t expected;
};
// Printed as the text it reads, made an identifier, so that CTest names stay
// the same between builds.
void PrintTo(const IntCase& c, std::ostream* os) {
  // GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
  // IntCase. The text "-3" becomes "text_minus3" and " 42" becomes "text__42".
  std::string name = "text_";
  for (const char* p = c.text; *p; ++p) {
    const char ch = *p;
    // Whatever is not a digit, a lower-case letter or a sign collapses to one underscore. Two new
    // cases that differ only in such characters, say a space and a tab, would print the same name,
    // and GoogleTest needs parameter names to be distinct.
    name += (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') ? std::string(1, ch)
            : ch == '-'                                           ? std::string("minus")
            : ch == '+'                                           ? std::string("plus")
                                                                  : std::string("_");
  }
  *os << (*c.text ? name : std::string("empty"));
}

class ParseIntAttributeTest : public ::testing::TestWithParam<IntCase> {};

// The raw text is put in quotes in the failure message, so that leading blanks and the empty case
// can be seen.
TEST_P(ParseIntAttributeTest, FollowsAtoiAndSaturates) {
  EXPECT_EQ(ParseIntAttribute(GetParam().text), GetParam().expected) << '"' << GetParam().text << '"';
}

// The cases pin where reading starts and stops: leading white space is skipped, a sign counts only
// directly before a digit ("- 3" gives 0), leading zeros do not mean octal, and the first
// non-digit ends the number. Each limit is paired with the value one past it, so 2147483647 and
// 2147483648 both give INT_MAX.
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
  // The 100 and 10 come back as points and maxsize in the level checks below, so they have to
  // change together with those.
  return zt::LevelText(board, 100, 10);
}

class LoadConfigTest : public ::testing::Test {
 protected:
  // LoadConfig writes into the globals g_Settings and g_Levels, so each test starts from a reset
  // state. Many checks for 0 below depend on this. The level file must exist before a test loads a
  // Level element, since the element's Input names it.
  void SetUp() override {
    zt::ResetGlobals();
    level_ = dir_.File("level.txt");
    zt::WriteFile(level_, SimpleLevel());
  }
  // Resets once more so that levels and settings loaded here do not reach tests of other suites in
  // the same process.
  void TearDown() override { zt::ResetGlobals(); }

  // Writes the document and loads it.
  void Load(const std::string& xml) {
    // The name mpZorbel.cfg matters: the test for missing Level attributes looks for it in the
    // error message. An exception from LoadConfig passes straight through Load to the calling
    // test.
    const std::string cfg = dir_.File("mpZorbel.cfg");
    zt::WriteFile(cfg, xml);
    LoadConfig(cfg.c_str());
  }
  // The values are pasted in without XML escaping, so a tag or path with a quote, an ampersand or
  // a less-than sign would break the document. The output text is used as given and is not placed
  // under dir_.
  std::string LevelElement(const std::string& tag, const std::string& output) const {
    return "<Level Tag=\"" + tag + "\" Input=\"" + level_ + "\" Output=\"" + output + "\"/>";
  }

  zt::CTempDir dir_;
  std::string level_;
};

TEST_F(LoadConfigTest, ReadsEverySettingFromAnyRootName) {
  // The declaration and the comment stand before the root, so the loader has to find the first
  // element and not just the first node. Each setting has a value of its own where a mix-up is
  // likely, though MaxParamBSize and MaxParamDSize share 5.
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
  // Repeats a few of the ParseIntAttribute cases through a whole document, to show that the
  // attributes really take that route. MaxParamASize is present but empty here, which is a
  // different case from a missing attribute.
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
  // The value 99 tells the two possible behaviours apart: a loader that skipped absent attributes
  // would leave 99, while the required one writes 0 as soon as the element itself is there.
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
  // The counterpart of the test above: an absent attribute zeroes its setting, but an absent
  // element writes nothing at all, so the values set here must survive the load.
  g_Settings.maximumDepth = 77;  // no Simulator element below
  g_Settings.computersCount = 5;  // no Cluster element below
  Load("<R><Settings><Generator MaxProgramSize=\"9\"/></Settings></R>");
  EXPECT_EQ(g_Settings.maximumDepth, 77);
  EXPECT_EQ(g_Settings.computersCount, 5);
  EXPECT_EQ(g_Settings.maxProgramSize, 9);
}

TEST_F(LoadConfigTest, NamesAreMatchedExactly) {
  // The wrongly spelled settings element comes first and carries 4, so a loader that ignored case
  // would report 4 computers and not 2. In the same way, a level with the tag "lower" in the list
  // would show that a misspelt element was accepted.
  Load("<R><settings><Cluster ComputersCount=\"4\" ComputerID=\"1\"/></settings>"
       "<Settings><Cluster ComputersCount=\"2\" ComputerId=\"1\"/>"
       "<generator MaxProgramSize=\"9\"/>"
       "<Simulator maximumDepth=\"50\"/></Settings>"
       "<levels>" + LevelElement("lower", "o.txt") + "</levels>"
       "<Levels><level Tag=\"lower\" Input=\"" + level_ + "\" Output=\"l.txt\"/>" +
       LevelElement("exact", "e.txt") + "</Levels></R>");
  EXPECT_EQ(g_Settings.computersCount, 2);  // from the correctly spelled Settings
  EXPECT_EQ(g_Settings.computerId, 0);      // "ComputerId" is not "ComputerID"
  // The two zeros arise differently: no element is called Generator, so maxProgramSize keeps its
  // reset value, while Simulator is found but lacks MaximumDepth, so that setting is written as 0.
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
  // The first of each pair wins: 8 and not 30 or 40, depth 10 and not 20. The missing Cluster is
  // not looked up in the second Settings, so both cluster values stay at 0.
  EXPECT_EQ(g_Settings.maxProgramSize, 8);
  EXPECT_EQ(g_Settings.maxParamASize, 2);
  EXPECT_EQ(g_Settings.maximumDepth, 10);
  EXPECT_EQ(g_Settings.computersCount, 0);
  EXPECT_EQ(g_Settings.computerId, 0);
}

TEST_F(LoadConfigTest, LevelsAppendedInDocumentOrderFromFirstLevelsOnly) {
  // Note and Group stand between the levels to show that other elements are passed over without
  // ending the walk. The level inside Group is not a direct child of Levels and must not be found,
  // which leaves three.
  Load("<R><Levels>" + LevelElement("first", "out1.txt") + "<Note/>" +
       LevelElement("second", "sub/out2.txt") + "<Group>" + LevelElement("nested", "n.txt") +
       "</Group>" + LevelElement("third", "out3.txt") + "</Levels><Levels>" +
       LevelElement("ignored", "i.txt") + "</Levels></R>");
  // ASSERT and not EXPECT, because the lines below index up to g_Levels[2] and would read past a
  // shorter list.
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
    // The start at board[12][12] is expected at row 13, column 13 of a grid 27 wide, so each index
    // is shifted by one against the 25x25 board. That gives 27 * 13 + 13 = 364, and 364 * 16 =
    // 5824.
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
  // A document that is well formed up to its missing root loads without an exception, unlike the
  // empty text in the next test, which is a load failure.
  Load("<?xml version=\"1.0\"?>\n<!-- no element at all -->\n");
  EXPECT_EQ(g_Settings.maxProgramSize, 0);
  EXPECT_TRUE(g_Levels.empty());
}

TEST_F(LoadConfigTest, UnloadableDocumentIsTheStdoutFailure) {
  // Three ways to fail in the parser: no content, an end tag that does not match, and text without
  // markup. ADD_FAILURE is reached only if Load returns normally.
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
    // A file that cannot be opened must give the same message on the same stream as one that
    // cannot be parsed.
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
    // SetUp runs once per test and not once per loop pass, so the globals are reset here for each
    // missing attribute.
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
      // Unlike an unloadable document, this error is not meant for stdout, and its text has to
      // name both the file and the absent attribute.
      EXPECT_FALSE(error.onStdout());
      EXPECT_NE(message.find("mpZorbel.cfg"), std::string::npos) << message;
      EXPECT_NE(message.find(missing), std::string::npos) << message;
    }
  }
}

}  // namespace

// Start-up hardening ---------------------------------------------------------
namespace {

// Parses a buffer prepared as the program prepares it.
struct CParsed {
  bool error;
  int row, column;
  std::string attribute;  // the root's attribute v, when loaded
};
CParsed ParseAsProgram(const std::string& fileText) {
  // The buffer is a named local so that the pointer handed to Parse stays valid for the whole
  // parse.
  const std::string buffer = TinyXmlBuffer(fileText);
  TiXmlDocument document;
  document.Parse(buffer.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  const TiXmlElement* root = document.RootElement();
  const char* v = root ? root->Attribute("v") : nullptr;
  return {document.Error(), document.ErrorRow(), document.ErrorCol(), v ? v : "<none>"};
}

TEST(ConfigBufferTest, ParsesEveryDocumentAsTinyXmlsFileLoaderDoes) {
  const std::string bom = "\xef\xbb\xbf";
  // Texts with an inner NUL are built with an explicit length, because the plain const char*
  // constructor would cut them off at that NUL. Anyone who edits such a literal has to count its
  // bytes again.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"plain", "<R v=\"1\"/>\n"},
      {"CR LF line ends", "<R\r\nv=\"a\r\nb\"\r\n>\r\n</R>\r\n"},
      {"lone CR", "<R v=\"a\rb\">\r\r</R>"},
      {"CR CR LF", "<R v=\"a\r\r\nb\"/>"},
      {"error row after CR LF", "<R>\r\n\r\n<S>\r\n</R>"},
      {"error row after lone CR", "<R>\r\r<S>\r</R>"},
      {"NUL ends the normalised text", std::string("<R v=\"x\"/>\0<junk", 16)},
      {"CR before a NUL", std::string("<R v=\"a\r\nb\"/>\r\n\0\r\n<", 20)},
      // TinyXML steps over the NUL after a two-byte lead and reads on in
      // its own buffer: the file loader accepts this document.
      {"lead byte before an inner NUL", bom + std::string("<R v=\"\xd4\0\"/>", 11)},
      {"lead byte before an inner NUL, no mark", std::string("<R v=\"\xd4\0\"/>", 11)},
      {"byte order mark", bom + "<R v=\"\xc3\xa9\"/>"},
      {"declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><R v=\"2\"/>"},
      {"legacy declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><R v=\"\xe9\"/>"},
      {"empty", ""},
      {"only white space", " \r\n\t"},
      {"unclosed", "<R><S></R>"},
      {"unquoted value", "<R v=3/>"},
      {"entity", "<R v=\"&#65;&lt;&amp;\"/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zt::CTempDir dir;
    const std::string file = dir.File("c.cfg");
    zt::WriteFile(file, c.text);
    TiXmlDocument loaded;
    // TinyXML's own LoadFile serves as the reference, so no expected results are written down. Its
    // return value is not needed, as Error() is compared below.
    loaded.LoadFile(file.c_str());
    const TiXmlElement* root = loaded.RootElement();
    const char* v = root ? root->Attribute("v") : nullptr;
    const CParsed ours = ParseAsProgram(c.text);
    EXPECT_EQ(ours.error, loaded.Error());
    // Row and column are compared as well as the error flag, so line-end handling must match too:
    // a CR LF pair counted as two lines would show up here.
    EXPECT_EQ(ours.row, loaded.ErrorRow());
    EXPECT_EQ(ours.column, loaded.ErrorCol());
    EXPECT_EQ(ours.attribute, v ? v : "<none>");
  }
}

// Under the sanitize preset these would read past the buffer's end.
TEST(ConfigBufferTest, MultiByteSequenceCutOffAtTheEndIsAnOrdinaryParseError) {
  // Each text stops inside a UTF-8 sequence. The byte 0xf0, for example, announces four bytes, and
  // a parser that trusts it would step three bytes further than the text goes.
  const std::string cases[] = {
      std::string("\xef\xbb\xbf<a b=\"\xd4", 10), std::string("\xef\xbb\xbf<a b=\"\xf0", 10),
      std::string("\xef\xbb\xbf<a>\xf0", 7), std::string("\xef\xbb\xbf<a>x\xe2\x82", 9),
      std::string("<?xml version=\"1.0\"?><a b='\xf4\x80", 30)};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(ParseAsProgram(text).error);
    zt::ResetGlobals();
    try {
      LoadConfigText(text, "mpZorbel.cfg");
      ADD_FAILURE() << "accepted";
    } catch (const CStartupError& error) {
      EXPECT_STREQ(error.what(), "Failed to load config file.");
      EXPECT_TRUE(error.onStdout());
      // what() is the same for every load failure; the file name and the parser's own error are
      // carried separately in detail().
      EXPECT_NE(error.detail().find("mpZorbel.cfg: Error"), std::string::npos) << error.detail();
    }
  }
}

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Pinned depths, including the constructs where TinyXML does not see an
// end tag that a plain reader would: bytes swallowed by a UTF-8 lead byte,
// a hexadecimal entity that runs to the next ';', markup in values.
TEST(ConfigNestingTest, CountsTheDepthTinyXmlRecursesTo) {
  const std::string bom = "\xef\xbb\xbf";
  // Traced for the lead byte case: 0xf0 claims four bytes and so takes "</a" with it, leaving ">"
  // as text. No element is closed, and 40 repeats nest 40 deep. Without a mark or declaration the
  // byte stands alone, each element closes, and the depth is 1. In the entity case "&#x" runs on
  // to the ';' and swallows "</a>" in the same way.
  const struct {
    const char* name;
    std::string text;
    int depth;
  } cases[] = {
      {"flat", "<R><a/><b></b><c x='1'/></R>", 2},
      {"nested, closed", Repeat("<a>", 50) + Repeat("</a>", 50), 50},
      {"nested, never closed", Repeat("<a>", 50), 50},
      {"siblings do not add up", "<R>" + Repeat("<a><b/></a>", 100) + "</R>", 3},
      {"markup in comments, CDATA, values", "<R v='<a><a>'><!-- <a><a> --><![CDATA[<a><a>]]><b/></R>", 2},
      {"a lead byte swallows the end tag", bom + Repeat("<a>\xf0</a>", 40), 40},
      {"no lead bytes without mark or declaration", Repeat("<a>\xf0</a>", 40), 1},
      // Entities may spell the encoding; both readings are counted.
      {"the deeper reading after a declaration", std::string("<?xml version='1.0' encoding='ISO-8859-1'?>") +
                                                     Repeat("<a>\xf0</a>", 40), 40},
      {"a declaration without encoding means UTF-8", "<?xml version='1.0'?>" + Repeat("<a>\xf0</a>", 40), 40},
      {"a hex entity runs to its ';'", Repeat("<a>&#x</a>x;", 30), 30},
      {"a mismatched end tag stops the parser", "<a><b></a>" + Repeat("<a>", 50), 2},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit of 1000 lies well above every depth in the table, so it never cuts a count short.
    EXPECT_EQ(ElementNesting(TinyXmlBuffer(c.text), 1000), c.depth);
  }
  // A result of limit + 1 means "too deep" and is not the true depth: 5000 levels against a limit
  // of 100 give 101.
  EXPECT_EQ(ElementNesting(TinyXmlBuffer(Repeat("<a>", 5000)), 100), 101);  // stops once past the limit
  // TinyXML itself takes both tricks as text: each is one element.
  EXPECT_FALSE(ParseAsProgram(bom + "<a>\xf0</a></a>").error);
  // The first end tag is part of the entity and the second closes the element. If the first one
  // counted, the second would be left without a partner.
  EXPECT_FALSE(ParseAsProgram("<a>&#x</a>x;</a>").error);
}

// 40,000 levels overflow TinyXML's stack: without the bound these crash.
TEST(ConfigNestingTest, DeepDocumentsAreRefusedBeforeParsingAndTheBoundItselfLoads) {
  const std::string bom = "\xef\xbb\xbf";
  // The four texts reach 40,000 levels by different routes: unclosed, properly closed, and with
  // end tags hidden by a lead byte or by an entity. A depth count that took the hidden end tags
  // for real ones would see the last two as flat.
  const std::string deep[] = {Repeat("<a>", 40000), Repeat("<a>", 40000) + Repeat("</a>", 40000),
                              bom + Repeat("<a>\xf0</a>", 40000), Repeat("<a>&#x</a>x;", 40000)};
  for (const std::string& text : deep) {
    zt::ResetGlobals();
    try {
      LoadConfigText(text, "deep.cfg");
      ADD_FAILURE() << "accepted";
    } catch (const CStartupError& error) {
      EXPECT_STREQ(error.what(), "Failed to load config file.");
      // The bound is written out as 2000 here, while the text below is built from
      // kMaxConfigNesting, so a change of the bound has to keep the two in agreement.
      EXPECT_EQ(error.detail(), "deep.cfg: elements are nested more than 2000 deep; the document is not parsed");
    }
  }
  zt::ResetGlobals();
  // R is level 1 and the repeated elements add kMaxConfigNesting - 1, which lands exactly on the
  // bound. Settings comes along so that a value can prove the document was read and not merely let
  // through.
  const std::string atBound = "<R><Settings><Generator MaxProgramSize='9'/></Settings>" +
                              Repeat("<a>", kMaxConfigNesting - 1) + Repeat("</a>", kMaxConfigNesting - 1) + "</R>";
  // Whatever the load writes to stderr is caught and dropped. GoogleTest allows one stderr capture
  // at a time, so each capture has to be ended by GetCapturedStderr.
  testing::internal::CaptureStderr();
  LoadConfigText(atBound, "bound.cfg");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_Settings.maxProgramSize, 9);
}

// "kitten" to "sitting" takes two substitutions and one insertion, hence 3. A change of case
// counts as a full substitution, so ComputerId and ComputerID are 1 apart.
TEST(ConfigWarningTest, EditDistance) {
  EXPECT_EQ(EditDistance("", ""), 0u);
  EXPECT_EQ(EditDistance("abc", ""), 3u);
  EXPECT_EQ(EditDistance("MaxProgramSze", "MaxProgramSize"), 1u);
  EXPECT_EQ(EditDistance("kitten", "sitting"), 3u);
  EXPECT_EQ(EditDistance("ComputerId", "ComputerID"), 1u);
}

TEST(ConfigWarningTest, UnknownNamesAreNamedWithLineAndNearestKnownName) {
  TiXmlDocument document;
  document.Parse(
      "<R>\n<Settings Mode='x'>\n<Generator MaxProgramSze='9' MaxParamASize='1'/>\n"
      "<Clustr ComputersCount='1'/>\n<Simulator MaximumDepth='5'><Deep/></Simulator>\n</Settings>\n"
      "<Levels>\n<Level Tag='a' Inptu='x' Output='y'/>\n<Leve Tag='b'/>\n</Levels>\n</R>\n");
  // The checks below dereference RootElement(), so a document that failed to parse must end the
  // test here.
  ASSERT_FALSE(document.Error());
  // Warnings are expected in document order and compared as a whole, so an extra one fails too.
  // Mode and Deep resemble no known name and get no suggestion. Inptu differs from Input in two
  // places and still gets one.
  const std::vector<std::string> expected = {
      "c.cfg line 2: attribute 'Mode' of Settings is not read",
      "c.cfg line 3: attribute 'MaxProgramSze' of Generator is not read; did you mean 'MaxProgramSize'? "
      "So MaxProgramSize is 0.",
      "c.cfg line 4: element 'Clustr' in Settings is not read; did you mean 'Cluster'? "
      "So ComputersCount and ComputerID are 0.",
      "c.cfg line 5: element 'Deep' in Simulator is not read",
      "c.cfg line 8: attribute 'Inptu' of Level is not read; did you mean 'Input'?",
      "c.cfg line 9: element 'Leve' in Levels is not read; did you mean 'Level'? That level is not searched.",
  };
  EXPECT_EQ(UnknownNameWarnings(*document.RootElement(), "c.cfg"), expected);

  TiXmlDocument bare;
  bare.Parse("<R/>");
  // With nothing in the root to point at, these two warnings carry neither a line number nor a
  // guess at a misspelt name.
  EXPECT_EQ(UnknownNameWarnings(*bare.RootElement(), "c.cfg"),
            (std::vector<std::string>{"c.cfg: the root element has no Settings element; every setting is 0",
                                      "c.cfg: the root element has no Levels element; no level is searched"}));

  // A misspelt name says nothing of what it leaves unset where the real
  // one is there too (only the first element of a name is read).
  TiXmlDocument typos;
  typos.Parse("<R>\n<settings/>\n<Settings><Generator MaxParamASize='2' MaxParamAsize='3'/>\n"
              "<Generator MaxParamBsize='1'/><Simulatr/></Settings>\n<Level/>\n</R>\n");
  ASSERT_FALSE(typos.Error());
  EXPECT_EQ(UnknownNameWarnings(*typos.RootElement(), "c.cfg"),
            (std::vector<std::string>{
                "c.cfg line 3: attribute 'MaxParamAsize' of Generator is not read; did you mean 'MaxParamASize'?",
                "c.cfg line 4: attribute 'MaxParamBsize' of Generator is not read; did you mean 'MaxParamBSize'?",
                "c.cfg line 4: element 'Simulatr' in Settings is not read; did you mean 'Simulator'? "
                "So MaximumDepth is 0.",
                "c.cfg: the root element has no Levels element (is the element 'Level' at line 5 meant?); no "
                "level is searched"}));
  TiXmlDocument lower;
  lower.Parse("<R>\n<settings/><Levels/></R>");
  // Here the real Settings is missing, so the lower-case element that passed silently above is now
  // offered as the likely one. Levels is present, though empty, and draws no warning.
  EXPECT_EQ(UnknownNameWarnings(*lower.RootElement(), "c.cfg"),
            (std::vector<std::string>{"c.cfg: the root element has no Settings element (is the element "
                                      "'settings' at line 2 meant?); every setting is 0"}));
}

TEST(ConfigWarningTest, SettingsThatLeaveNothingToDoAreNamed) {
  std::vector<std::string> board = zt::EmptyBoard();
  board[0][0] = 'u';
  // The last two arguments are points and maxsize: one level has 0 points, the other a maxsize of
  // -1, so each triggers just one of the level warnings.
  const std::string zero = zt::LevelText(board, 0, 10), negative = zt::LevelText(board, 10, -1);
  const CZorbelLevel* noPoints = new CZorbelLevel("none", CLevelText{zero}, "o");
  const CZorbelLevel* noSize = new CZorbelLevel("neg", CLevelText{negative}, "o");
  CSettings s;
  // Each value sits just outside its range: with 2 computers the valid IDs are 0 and 1, and the
  // generator sizes 6, 0 and 1 are one below the minimums 7, 1 and 2 named in the messages.
  s.computersCount = 2;
  s.computerId = 2;
  s.maxProgramSize = 6;
  s.maxParamASize = 0;
  s.maxParamBSize = 1;
  const std::vector<std::string> expected = {
      "c.cfg: Generator MaxProgramSize is 6, below 7: no program is tried on the levels",
      "c.cfg: Generator MaxParamASize is 0, below 1: no program is tried on the levels",
      "c.cfg: Generator MaxParamBSize is 1, below 2: no program is tried on the levels",
      "c.cfg: Cluster ComputerID 2 is outside 0 to 1: this computer evaluates nothing",
      "c.cfg: level 'none' has points 0: no program scores above 0 on it",
      "c.cfg: level 'neg' has maxsize -1: a program that collects every target scores at most 0",
  };
  EXPECT_EQ(SettingsWarnings(s, {noPoints, noSize}, "c.cfg"), expected);
  // Without levels no candidate is missed; a sound computer gets no warning.
  s.computerId = 1;
  // The generator sizes are still too small at this point; their warnings disappear only because
  // the level list is empty.
  EXPECT_TRUE(SettingsWarnings(s, {}, "c.cfg").empty());
  // The test owns both levels and frees them after the last call that was given their pointers.
  delete noPoints;
  delete noSize;
}

TEST(OutputPathTest, LexicalPathsResolveDotsAndSlashes) {
  EXPECT_EQ(LexicalPath("/w", "b.txt"), "/w/b.txt");
  EXPECT_EQ(LexicalPath("/w", "a/../b.txt"), "/w/b.txt");
  EXPECT_EQ(LexicalPath("/w", "./a//./b.txt"), "/w/a/b.txt");
  // Three steps up from a directory two levels deep stop at the root and do not fail. In the next
  // check an absolute path replaces the base directory altogether.
  EXPECT_EQ(LexicalPath("/w/x", "../../../b"), "/b");
  EXPECT_EQ(LexicalPath("/w", "/abs/./c"), "/abs/c");
  EXPECT_EQ(LexicalPath("/w", "."), "/w");
}

TEST(PrintableTest, ControlBytesAndBackslashesAreEscaped) {
  EXPECT_EQ(Printable("plain tag-1.txt"), "plain tag-1.txt");
  EXPECT_EQ(Printable("\x1b[2J"), "\\x1b[2J");
  // The length of 6 keeps the inner NUL in the string. Each control byte turns into a backslash,
  // an x and two hex digits, so the newline before "b" reads \x0ab.
  EXPECT_EQ(Printable(std::string("a\nb\0c\x7f", 6)), "a\\x0ab\\x00c\\x7f");
  EXPECT_EQ(Printable("C:\\x1b"), "C:\\x1b");  // a backslash stays: such a tag prints as it always did
  EXPECT_EQ(Printable("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9");  // UTF-8 stays readable
}

TEST(PrintableTest, ValidUtf8KeepsEveryCharacterAndReplacesEveryOtherByte) {
  // One replacement is written per rejected byte and not per broken sequence: the overlong forms
  // c0 af and e0 80 af give five underscores. The bytes f4 8f bf bf encode U+10FFFF, the last code
  // point, and are kept. The literal "a\xff" "b" is split because b is a hex digit and would
  // otherwise join the escape.
  const struct {
    std::string text, expected;
  } cases[] = {
      {"", ""},
      {"plain \t\x7f", "plain \t\x7f"},  // ASCII, control bytes included, is UTF-8
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
      {"a\xff" "b", "a_b"},                    // never a lead byte
      {"\x80\xbf", "__"},                      // continuation bytes alone
      {"\xc3", "_"},                            // cut at the end
      {"\xe2\x82" "x", "__x"},                 // cut before another character
      {"\xc0\xaf\xe0\x80\xaf", "_____"},        // overlong forms of '/'
      {"\xed\xa0\x80", "___"},                  // a surrogate
      {"\xf4\x90\x80\x80\xf5\x80", "______"},    // past U+10FFFF
  };
  for (const auto& c : cases) {
    // Printable makes control bytes in the failing text visible in the message.
    EXPECT_EQ(ValidUtf8(c.text, "_"), c.expected) << Printable(c.text);
  }
  // The replacement may be longer than the byte it stands for: here one byte becomes the three
  // bytes ef bf bd, which is U+FFFD in UTF-8.
  EXPECT_EQ(ValidUtf8("a\xff", kReplacementCharacter), "a\xef\xbf\xbd");
}

}  // namespace
