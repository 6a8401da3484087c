// The check and draw subcommands through the real program: the table and
// exit status of both forms of check, the pictures and page of draw, and
// inputs that must leave nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "commands/draw_command.h"
#include "solution_fixtures.h"
#include "test_support.h"

namespace {

// Runs the built program in a temporary folder and compares its exit status, output and error text
// with the expected ones, mostly to the letter. The fixture writes one level, and the tests add
// solution files that are valid, claim a wrong score, carry another map or cannot be replayed,
// then a configuration if the command takes one, before they start the program. Tests of failing
// draws list the folder before and after to show that nothing was left behind. The last test calls
// PictureNames directly, without a process.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The configuration lives in cfg/ and the program runs in the folder above
// it, so every relative path must be taken from the configuration's folder.
// Up the column at depth 200: pieces "", s, ss, ... make 210 steps that
// collect two targets before the trap: 1000 / 6 * 2 = 332.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because the level file below goes into this folder; ASSERT stops the setup if it
    // cannot be made.
    ASSERT_EQ(mkdir(Cfg("").c_str(), 0755), 0);
    zt::WriteFile(Cfg("column.txt"), zt::LevelText(zt::ColumnBoard(), 1000, 20));
    // Taken from the loaded level and not from the board, so solution files carry the rows as the
    // program itself sees them.
    map_ = zt::MapRows(CZorbelLevel("column", Cfg("column.txt"), ""));
    otherMap_ = map_;
    // One corner cell differs. The walk stays in column 10 and never comes near it, so a file with
    // this map still replays to 332 and fails for its map alone.
    otherMap_[0][0] = '#';
  }
  std::string Cfg(const std::string& name) const { return dir_.File("cfg/" + name); }
  // The score is written as given, with no check against the program, so a test can claim a score
  // the walk does not earn.
  std::string Solution(const std::string& score, const std::string& body = kUpBody) const {
    return zt::SolutionText(score, body, "p()", map_);
  }
  void WriteConfig(const std::vector<zt::CConfigSpec::Level>& levels) {
    zt::CConfigSpec config;
    config.levels = levels;
    zt::WriteFile(Cfg("mpZorbel.cfg"), zt::ConfigText(config));
  }
  // The table's levels, each with its solution file (none for "missing").
  void WriteTableLevels() {
    // The levels share one level file, so differences between the table's rows come from the
    // solution files alone.
    WriteConfig({{"valid", "column.txt", "valid.sol"},
                 {"tampered", "column.txt", "tampered.sol"},
                 {"other", "column.txt", "other.sol"},
                 {"broken", "column.txt", "broken.sol"},
                 {"endless", "column.txt", "endless.sol"},
                 {"missing", "column.txt", "missing.sol"}});
    zt::WriteFile(Cfg("valid.sol"), Solution("332"));
    zt::WriteFile(Cfg("tampered.sol"), Solution("400"));
    zt::WriteFile(Cfg("other.sol"), zt::SolutionText("332", kUpBody, "p()", otherMap_));
    // The closing bracket before the tab is missing, so the line cannot be parsed.
    zt::WriteFile(Cfg("broken.sol"), Solution("332", "p(X):Xp(Xs\t(7 bytes)"));
    // This one parses, but its pieces are l, lr, lrr and so on: they hold turns and no s, so the
    // count of steps would never reach the depth limit.
    zt::WriteFile(Cfg("endless.sol"), Solution("500", "p(X):lXp(rX)\t(8 bytes)"));
  }
  zt::CRunResult Run(const std::vector<std::string>& args) { return zt::RunProgramWith(dir_.path(), args); }

  // The size follows a tab, not a space; the reader rejects the line otherwise.
  static constexpr const char* kUpBody = "p(X):Xp(Xs)\t(7 bytes)";
  zt::CTempDir dir_;
  std::vector<std::string> map_, otherMap_;
};

TEST_F(CommandsTest, CheckOfAConfigurationPrintsOneRowPerLevelAndFailsOnAnyPresentFileNotOk) {
  WriteTableLevels();
  const zt::CRunResult all = Run({"check", "--config", "cfg/mpZorbel.cfg"});
  // Four of the six files are at fault. The level without a file is not one of the reasons, as the
  // first case further down shows.
  EXPECT_EQ(all.status, 1);
  // "score now" comes from the replay, so the tampered file still shows 332 beside its claimed
  // 400. The endless file could be parsed, so its claim and size appear and the replayed columns
  // stay "-"; the broken one gives no numbers at all.
  EXPECT_EQ(all.out,
            "level     file score  score now  size  targets  verdict\n"
            "valid            332        332     7      2/3  ok\n"
            "tampered         400        332     7      2/3  score differs\n"
            "other            332        332     7      2/3  map differs\n"
            "broken             -          -     -        -  unreadable: line 2: the call p(B) must be "
            "followed by a tab and \"(<size> bytes)\", and nothing more\n"
            "endless          500          -     8        -  unreadable: no step reaches the stream after its first "
            "piece, so its expansion would never end\n"
            "missing            -          -     -        -  no file\n");
  EXPECT_EQ(all.err, "");

  // Named levels, in configuration order; a level not solved yet fails nothing.
  const struct {
    std::vector<std::string> tags;
    int status;
    std::vector<std::string> rows;
  } cases[] = {
      {{"missing", "valid"}, 0, {"valid", "missing"}},
      {{"valid"}, 0, {"valid"}},
      {{"tampered"}, 1, {"tampered"}},
      {{"other", "valid"}, 1, {"valid", "other"}},
  };
  // The tags follow the options as plain arguments. Two cases name them in reverse, so rows
  // printed in argument order would be noticed.
  for (const auto& c : cases) {
    std::vector<std::string> args{"check", "-c", "cfg/mpZorbel.cfg"};
    args.insert(args.end(), c.tags.begin(), c.tags.end());
    SCOPED_TRACE(args.back());
    const zt::CRunResult result = Run(args);
    EXPECT_EQ(result.status, c.status);
    std::vector<std::string> tags;
    // Starts after the header and takes the text before the first space of each row as its tag.
    // The output has to end in a newline: the position after the last one is then size(), which
    // ends the loop.
    for (std::size_t at = result.out.find('\n') + 1; at < result.out.size(); at = result.out.find('\n', at) + 1) {
      tags.push_back(result.out.substr(at, result.out.find(' ', at) - at));
    }
    EXPECT_EQ(tags, c.rows) << result.out;
  }
}

TEST_F(CommandsTest, CheckOfOneLevelFileAndOneSolutionFile) {
  zt::WriteFile(Cfg("valid.sol"), Solution("332"));
  zt::WriteFile(Cfg("tampered.sol"), Solution("400"));
  // With no configuration there is no tag; the level is named after its file, column.txt, and the
  // first column is as wide as that name.
  const std::string header = "level   file score  score now  size  targets  verdict\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string row;
  } cases[] = {
      {"valid", {"cfg/column.txt", "cfg/valid.sol"}, 0, "column         332        332     7      2/3  ok\n"},
      {"tampered", {"cfg/column.txt", "cfg/tampered.sol"}, 1,
       "column         400        332     7      2/3  score differs\n"},
      // The file was named, so its absence is a failure.
      {"missing", {"cfg/column.txt", "cfg/none.sol"}, 1, "column           -          -     -        -  no file\n"},
      // At depth 0 the stream is A[C] alone, empty: nothing collected.
      {"depth_zero", {"cfg/column.txt", "cfg/valid.sol", "--depth", "0"}, 1,
       "column         332          0     7      0/3  score differs\n"},
      // Depth 5: pieces "", s, ss, sss, 6 steps, two targets as at 200.
      {"depth_five", {"cfg/column.txt", "cfg/valid.sol", "--depth", "5"}, 0,
       "column         332        332     7      2/3  ok\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const zt::CRunResult result = Run(args);
    EXPECT_EQ(result.status, c.status);
    // The whole table is compared, so a changed column width fails as well as a changed verdict.
    EXPECT_EQ(result.out, header + c.row);
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(CommandsTest, CheckInputsItCannotUse) {
  WriteTableLevels();
  ASSERT_EQ(mkdir(dir_.File("folder").c_str(), 0755), 0);
  // Three rows of 25 characters and a newline take 78 of the 100 characters, which leaves 22 for
  // the fourth row. The text therefore ends where its column 23 should be, as the message below
  // says.
  zt::WriteFile(Cfg("cut.txt"), zt::LevelText(zt::ColumnBoard(), 1000, 20).substr(0, 100));
  // The statuses separate two kinds of failure: 2 for a command line that makes no sense, such as
  // an unknown tag or --depth with a configuration, and 1 for a file that cannot be used. The
  // advice about -c and the examples belongs to the default mpZorbel.cfg and is absent when the
  // missing file was named.
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      // Exit 2, as for any usage error: a mistyped tag is no verdict on a file.
      {"unknown_tags", {"check", "-c", "cfg/mpZorbel.cfg", "valid", "nosuch", "other?"}, 2, "",
       "mpZorbel: cfg/mpZorbel.cfg has no level tagged 'nosuch', 'other?'\n"},
      // With --config the items are tags, even when they name files.
      {"config_makes_tags", {"check", "-c", "cfg/mpZorbel.cfg", "cfg/column.txt", "cfg/valid.sol"}, 2, "",
       "mpZorbel: cfg/mpZorbel.cfg has no level tagged 'cfg/column.txt', 'cfg/valid.sol'\n"},
      // A folder is no level file: the items are tags of ./mpZorbel.cfg, which is not there.
      {"folder_is_no_level", {"check", "folder", "cfg/valid.sol"}, 1, "Failed to load config file.\n",
       "mpZorbel: mpZorbel.cfg: cannot be opened: No such file or directory; run in the folder of a "
       "configuration, name one with -c PATH, or copy the examples/ folder to start from\n"},
      {"configuration_missing", {"check", "--config", "cfg/none.cfg"}, 1, "Failed to load config file.\n",
       "mpZorbel: cfg/none.cfg: cannot be opened: No such file or directory\n"},
      {"level_file_cut", {"check", "cfg/cut.txt", "cfg/valid.sol"}, 1, "",
       "mpZorbel: level file 'cfg/cut.txt' (level 'cut'): ends in row 4 at column 23; the board needs 25 rows of "
       "25 characters\n"},
      {"depth_with_configuration", {"check", "-c", "cfg/mpZorbel.cfg", "--depth", "5"}, 2, "",
       "mpZorbel: check: --depth is for the form LEVEL SOLUTION; with a configuration its MaximumDepth is used\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const zt::CRunResult result = Run(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

TEST_F(CommandsTest, CheckVerbosePrintsTheWalkOfEveryReplayedRow) {
  WriteTableLevels();
  // One level that can be replayed and one that cannot: the second keeps its table row but gets no
  // walk below.
  const zt::CRunResult result = Run({"check", "-c", "cfg/mpZorbel.cfg", "--verbose", "valid", "broken"});
  EXPECT_EQ(result.status, 1);
  // The pieces have 0, 1, 2, ... steps. Up to 19 they add up to 190, still below depth 200, and
  // the piece of 20 makes 210. The path shows ten cells, so 9 steps moved and 210 - 9 = 201 were
  // blocked. Steps 1 and 2 reach the targets, and step 3 enters the trap.
  EXPECT_EQ(result.out,
            "level   file score  score now  size  targets  verdict\n"
            "valid          332        332     7      2/3  ok\n"
            "broken           -          -     -        -  unreadable: line 2: the call p(B) must be followed by a tab "
            "and \"(<size> bytes)\", and nothing more\n"
            "\n"
            "valid: stream of 210 commands, 210 steps (201 blocked), 1 trap entries, 2 targets collected\n"
            "  path: 10,10 9,10 8,10 7,10 6,10 5,10 4,10 3,10 2,10 1,10\n"
            "  trap entries (cell@command): 7,10@3\n"
            "  targets of segment 1 (best): 9,10 8,10\n");
}

TEST_F(CommandsTest, DrawOfAConfigurationMakesThePicturesAndThePage) {
  // Tags that are no file names as they stand, two that differ in case only,
  // and one that is not UTF-8, which cairo would refuse to write.
  const std::vector<std::string> tags = {"up/down", ".hidden", "Same", "same", "unsolved", "<b>&", "ba\xff\xc3" "d"};
  std::vector<zt::CConfigSpec::Level> levels;
  // Files are numbered because the tags cannot serve as file names. "unsolved" is configured but
  // gets no file.
  for (std::size_t i = 0; i < tags.size(); ++i) {
    levels.push_back({tags[i], "column.txt", "level" + std::to_string(i) + ".sol"});
    // A claimed score the walk does not earn is drawn all the same, with the score it earns.
    if (tags[i] != "unsolved") zt::WriteFile(Cfg(levels.back().output), Solution(i == 2 ? "999" : "332"));
  }
  zt::CConfigSpec config;
  config.levels = levels;
  std::string text = zt::ConfigText(config);
  const std::size_t amp = text.find("<b>&");
  // The tag is in the configuration as it stands and has to be escaped there to be read back as
  // <b>&. The 4 is its length; if the text were not found, replace would throw.
  text.replace(amp, 4, "&lt;b&gt;&amp;");
  zt::WriteFile(Cfg("mpZorbel.cfg"), text);

  const zt::CRunResult result = Run({"draw", "--config", "cfg/mpZorbel.cfg", "--out", "pictures"});
  ASSERT_EQ(result.status, 0) << result.err;
  // A level without a solution file is passed over and counted, and does not make the command
  // fail.
  EXPECT_EQ(result.out, "6 of 7 levels drawn; the page is pictures/index.html\n");
  EXPECT_EQ(result.err, "");
  // A slash, a leading dot, angle brackets and each byte that is not UTF-8 become "_", while &
  // stays. "Same" and "same" would be one file where case is ignored, so the second gets "-2".
  const std::vector<std::string> names = {"up_down.png", "_hidden.png", "Same.png", "same-2.png", "_b_&.png",
                                          "ba__d.png"};
  std::vector<std::string> expected = names;
  expected.push_back("index.html");
  // The page has to take its place among the pictures, since the listing is compared in sorted
  // order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(zt::Listing(dir_.File("pictures")), expected);
  for (const std::string& name : names) {
    // These eight bytes are the PNG signature.
    EXPECT_EQ(zt::ReadFile(dir_.File("pictures/" + name)).substr(0, 8), "\x89PNG\r\n\x1a\n") << name;
  }
  const std::string page = zt::ReadFile(dir_.File("pictures/index.html"));
  // Headings show the tag itself, escaped for HTML, and links use the file name, so & is %26
  // there. Each of the two invalid bytes appears as U+FFFD, which is ef bf bd in UTF-8.
  for (const char* part : {"<h2>up/down</h2>", "<h2>.hidden</h2>", "<h2>Same</h2>", "<h2>same</h2>",
                           "<h2>&lt;b&gt;&amp;</h2>", "href=\"up_down.png\"", "href=\"_hidden.png\"",
                           "href=\"Same.png\"", "href=\"same-2.png\"", "href=\"_b_%26.png\"",
                           "<h2>ba\xef\xbf\xbd\xef\xbf\xbd" "d</h2>", "href=\"ba__d.png\""}) {
    EXPECT_TRUE(Contains(page, part)) << part;
  }
  EXPECT_FALSE(Contains(page, "unsolved"));
  // The score the walk earns, not the one its file claims; and the program.
  EXPECT_FALSE(Contains(page, "999"));
  EXPECT_TRUE(Contains(page, "points 1000 &middot; best 332 &middot; size 7 &middot; collected 2 of 3 &middot; open"));
  EXPECT_TRUE(Contains(page, "<pre class=\"program\">p(X):Xp(Xs)\t(7 bytes)\np()</pre>"));
}

TEST_F(CommandsTest, DrawOfAConfigurationWithABadFileWritesNothing) {
  WriteConfig({{"valid", "column.txt", "valid.sol"}, {"other", "column.txt", "other.sol"},
               {"broken", "column.txt", "broken.sol"}});
  zt::WriteFile(Cfg("valid.sol"), Solution("332"));
  zt::WriteFile(Cfg("other.sol"), zt::SolutionText("332", kUpBody, "p()", otherMap_));
  zt::WriteFile(Cfg("broken.sol"), Solution("332", "p(X):Xp(Xs\t(7 bytes)"));
  // Taken before the command, so that even an empty output folder left behind would show.
  const std::vector<std::string> before = zt::Listing(dir_.path());
  const zt::CRunResult result = Run({"draw", "-c", "cfg/mpZorbel.cfg", "-o", "pictures"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  // Both bad files are reported, not just the first, and the valid level is not drawn either: one
  // bad file stops the whole set.
  EXPECT_EQ(result.err,
            "mpZorbel: level other: cfg/other.sol: its map is not the map of level other\n"
            "mpZorbel: level broken: cfg/broken.sol: line 2: the call p(B) must be followed by a tab and \"(<size> "
            "bytes)\", and nothing more\n"
            "mpZorbel: nothing drawn\n");
  EXPECT_EQ(zt::Listing(dir_.path()), before);

  // An output folder that cannot be: a file in its place, or one below a missing folder.
  zt::WriteFile(Cfg("other.sol"), Solution("332"));
  // With the three solutions now valid, the output folder is the one thing left to fail.
  zt::WriteFile(Cfg("broken.sol"), Solution("332"));
  zt::WriteFile(dir_.File("taken"), "");
  const std::vector<std::string> withTaken = zt::Listing(dir_.path());
  for (const char* out : {"taken", "none/pictures"}) {
    SCOPED_TRACE(out);
    const zt::CRunResult bad = Run({"draw", "-c", "cfg/mpZorbel.cfg", "-o", out});
    EXPECT_EQ(bad.status, 1);
    // rfind with position 0 can match at the start only, so this checks the prefix and leaves the
    // system's wording open.
    EXPECT_EQ(bad.err.rfind(std::string("mpZorbel: ") + out + ": ", 0), 0u) << bad.err;
    EXPECT_EQ(zt::Listing(dir_.path()), withTaken);
    // The file in the way must be neither replaced nor written to.
    EXPECT_EQ(zt::ReadFile(dir_.File("taken")), "");
  }
}

TEST_F(CommandsTest, DrawOfOneSolution) {
  zt::WriteFile(Cfg("valid.sol"), Solution("332"));
  zt::WriteFile(Cfg("other.sol"), zt::SolutionText("332", kUpBody, "p()", otherMap_));
  zt::WriteFile(Cfg("endless.sol"), Solution("500", "p(X):lXp(rX)\t(8 bytes)"));
  // Made before the listing below is taken, as the target of the case that writes to a folder.
  ASSERT_EQ(mkdir(dir_.File("folder.png").c_str(), 0755), 0);
  // The ending chooses the format, and its case does not matter.
  for (const char* out : {"walk.svg", "walk.png", "WALK.PNG"}) {
    const zt::CRunResult result = Run({"draw", "cfg/column.txt", "cfg/valid.sol", "-o", out});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
  }
  EXPECT_EQ(zt::ReadFile(dir_.File("walk.png")).substr(0, 4), "\x89PNG");
  EXPECT_TRUE(Contains(zt::ReadFile(dir_.File("walk.svg")), "<svg"));

  // Taken after the three successful pictures, so they belong to the expected state and a further
  // file would be noticed.
  const std::vector<std::string> before = zt::Listing(dir_.path());
  // Each case spoils one thing: an input, the match between map and level, or the output name. An
  // empty err means that the text is not fixed for that case.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"level_missing", {"cfg/none.txt", "cfg/valid.sol", "-o", "x.png"},
       "mpZorbel: level file 'cfg/none.txt' (level 'none'): cannot be opened: No such file or directory\n"},
      {"solution_missing", {"cfg/column.txt", "cfg/none.sol", "-o", "x.png"},
       "mpZorbel: cfg/none.sol: cannot be opened: No such file or directory\n"},
      {"solution_of_another_map", {"cfg/column.txt", "cfg/other.sol", "-o", "x.png"},
       "mpZorbel: cfg/other.sol: its map is not the map of level column\n"},
      {"solution_not_replayable", {"cfg/column.txt", "cfg/endless.sol", "-o", "x.png"},
       "mpZorbel: cfg/endless.sol: its program cannot be replayed: no step reaches the stream after its first "
       "piece, so its expansion would never end\n"},
      {"out_in_missing_folder", {"cfg/column.txt", "cfg/valid.sol", "-o", "none/x.png"},
       "mpZorbel: cannot write 'none/x.png': No such file or directory\n"},
      {"out_not_a_picture", {"cfg/column.txt", "cfg/valid.sol", "-o", "x.jpg"},
       "mpZorbel: cannot write 'x.jpg': a picture's name must end in .png or .svg\n"},
      {"out_is_a_folder", {"cfg/column.txt", "cfg/valid.sol", "-o", "folder.png"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"draw"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const zt::CRunResult result = Run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    if (!c.err.empty()) {
      EXPECT_EQ(result.err, c.err);
    }
    // The first newline must be the last character, so a message cannot run over several lines.
    // This also covers the case whose text is left open.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_EQ(zt::Listing(dir_.path()), before);
    // Looks inside the folder too, where a partly written picture could otherwise go unnoticed.
    EXPECT_EQ(zt::Listing(dir_.File("folder.png")), std::vector<std::string>());
  }

  // Cairo is loaded only to draw: where the library found lacks its calls,
  // drawing fails with the reason and writes nothing.
  const zt::CRunResult noCairo = zt::RunProgramWith(dir_.path(), {"draw", "cfg/column.txt", "cfg/valid.sol", "-o", "x.png"},
                                                   1, "LD_LIBRARY_PATH=" + zt::ShellWord(ZORBEL_FAKE_CAIRO_DIR));
  EXPECT_EQ(noCairo.status, 1);
  EXPECT_EQ(noCairo.out, "");
  EXPECT_EQ(noCairo.err, "mpZorbel: cannot draw 'x.png': libcairo.so.2 has no cairo_arc\n");
  // The missing call has to be noticed before the output file is created.
  EXPECT_EQ(zt::Listing(dir_.path()), before);
}

TEST_F(CommandsTest, DrawUsageErrors) {
  WriteTableLevels();
  // In order: no solution file, one file too many, files together with a configuration, --depth
  // with a configuration, and no output name.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"draw", "cfg/column.txt", "-o", "x.png"},
           {"draw", "cfg/column.txt", "cfg/valid.sol", "cfg/other.sol", "-o", "x.png"},
           {"draw", "-c", "cfg/mpZorbel.cfg", "cfg/column.txt", "cfg/valid.sol", "-o", "x.png"},
           {"draw", "-c", "cfg/mpZorbel.cfg", "--depth", "5", "-o", "pictures"},
           {"draw", "cfg/column.txt", "cfg/valid.sol"}}) {
    SCOPED_TRACE(args.back());
    const zt::CRunResult result = Run(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    // The wording is left open; the prefix shows that the program itself refused the arguments.
    EXPECT_EQ(result.err.rfind("mpZorbel: ", 0), 0u) << result.err;
  }
  EXPECT_FALSE(zt::FileExists(dir_.File("x.png")));
  EXPECT_FALSE(zt::FileExists(dir_.File("pictures")));
}

TEST(PictureNamesTest, SafeAndUniqueFileNames) {
  // A cut at 100 bytes would split the two-byte character, so the whole character is dropped and
  // 99 letters remain.
  const std::string longTag = std::string(99, 'a') + "\xc3\xa9" + "tail";  // a two-byte character at byte 100
  // Names are compared without regard to case, and a number is added until the name is free.
  // "PLAIN" takes "PLAIN-2", so the second "plain" finds "-2" used and becomes "plain-3", and the
  // tag "plain-2" becomes "plain-2-2". An empty tag becomes "level". Just the first dot is
  // replaced, so ".." gives "_." and, with the ending, "_..png".
  EXPECT_EQ(PictureNames({"plain", "a/b", "a\\b", "tab\there", "del\x7f", "..", ".", "", "win:*?\"<>|", "PLAIN",
                          "plain", "plain-2", longTag, "caf\xe9"},
                         ".png"),
            std::vector<std::string>({"plain.png", "a_b.png", "a_b-2.png", "tab_here.png", "del_.png", "_..png",
                                      "_.png", "level.png", "win_______.png", "PLAIN-2.png", "plain-3.png",
                                      "plain-2-2.png", std::string(99, 'a') + ".png", "caf_.png"}));
}

}  // namespace
