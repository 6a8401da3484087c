// Replaying programs read from files, and the check of solution files
// against their levels.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/program.h"
#include "eval/verify.h"
#include "review/check.h"
#include "level/zorbel_level.h"
#include "solution_fixtures.h"
#include "test_support.h"

namespace {

struct CReplayCase {
  std::string name;
  std::string a, b, c, d;
  std::int32_t depth;
  bool ok;
  std::int64_t streamLength;
  std::int32_t collected;
  std::int32_t score;
  std::string reason;
};
void PrintTo(const CReplayCase& k, std::ostream* out) { *out << k.name; }

class ReplayTest : public ::testing::TestWithParam<CReplayCase> {
 protected:
  void SetUp() override { zt::ResetGlobals(); }
  void TearDown() override { zt::ResetGlobals(); }
  zt::CTempDir dir_;
};

TEST_P(ReplayTest, StreamCountAndScore) {
  const CReplayCase& k = GetParam();
  const auto level = zt::MakeLevel(dir_, "column", zt::ColumnBoard(), 1000, 20);
  g_Settings.maximumDepth = 77;
  g_Settings.maxParamASize = 3;
  const CReplay replay = ReplayProgram(zt::Program(k.a, k.b, k.c, k.d), *level, k.depth);
  EXPECT_EQ(replay.ok, k.ok);
  EXPECT_EQ(replay.reason, k.reason);
  EXPECT_EQ(replay.streamLength, k.streamLength);
  EXPECT_EQ(replay.collected, k.collected);
  EXPECT_EQ(replay.score, k.score);
  // The settings were only borrowed.
  EXPECT_EQ(g_Settings.maximumDepth, 77);
  EXPECT_EQ(g_Settings.maxParamASize, 3);
}

const char* const kEndless = "no step reaches the stream after its first piece, so its expansion would never end";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplayTest,
    ::testing::Values(
        // Pieces "", s, ss, sss: up through two targets into the trap, then on; 1000 / 6 * 2.
        CReplayCase{"steps_from_b", "X", "Xs", "", "", 5, true, 6, 2, 332, ""},
        CReplayCase{"prefix_step", "X", "Xs", "", "s", 5, true, 7, 2, 332, ""},
        // Stream sslsrrsr: the second entry into row 8 counts nothing.
        CReplayCase{"turns_cancel_across_pieces", "Xr", "lX", "s", "", 6, true, 8, 2, 332, ""},
        // sssllssss: two targets, the trap, back down through all three: 20 * 1000 / 15.
        CReplayCase{"full_collection", "sssllssssX", "X", "", "", 9, true, 9, 3, 1333, ""},
        // The same stream from a program the search never generates (rl, and X
        // behind a cancelled pair); only its size, 19, differs.
        CReplayCase{"non_canonical", "rlsssllssssX", "rlX", "", "", 9, true, 9, 3, 1052, ""},
        // Only C holds a step, and B passes it on: stream slslls.
        CReplayCase{"step_only_in_c", "X", "lX", "s", "", 6, true, 6, 1, 166, ""},
        // At depth 0 the stream is D and A[C]: ls, one step to the left.
        CReplayCase{"depth_zero", "X", "Xs", "s", "l", 0, true, 2, 0, 0, ""},
        CReplayCase{"turns_only_at_depth_zero", "lX", "rX", "l", "", 0, true, 2, 0, 0, ""},
        CReplayCase{"no_step_anywhere", "lX", "rX", "l", "", 200, false, 0, 0, 0, kEndless},
        CReplayCase{"step_in_c_not_passed_on", "X", "l", "s", "", 10, false, 0, 0, 0, kEndless},
        CReplayCase{"a_without_x", "s", "XX", "s", "", 200, false, 0, 0, 0,
                    "A holds no X, so its arguments would grow while its stream does not"},
        CReplayCase{"stream_beyond_buffers", "X", "XXXs", "r", "", 1 << 25, false, 0, 0, 0,
                    "at depth 33554432 its stream could need 503316475 codes; at most 67108864 are held"}),
    [](const ::testing::TestParamInfo<CReplayCase>& info) { return info.param.name; });

TEST(ReplayCodesTest, CodesOutsideTheirPartAreRefused) {
  zt::ResetGlobals();
  zt::CTempDir dir;
  const auto level = zt::MakeLevel(dir, "column", zt::ColumnBoard(), 1000, 20);
  CProgram program = zt::Program("X", "Xs", "s", "");
  program.c[0] = kCmdParam;
  EXPECT_EQ(ReplayProgram(program, *level, 10).reason, "part C holds code 3");
  program = zt::Program("X", "Xs", "s", "");
  program.lengthD = 2;
  EXPECT_EQ(ReplayProgram(program, *level, 10).reason, "part D has length 2");
  program = zt::Program("X", "Xs", "s", "");
  program.a[0] = 4;
  EXPECT_EQ(ReplayProgram(program, *level, 10).reason, "part A holds code 4");
}

// One level per situation, all on the column board but "moved", whose file
// carries another level's map.
class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override { zt::ResetGlobals(); }
  void TearDown() override { zt::ResetGlobals(); }

  CCheckRow Check(const std::string& tag, const std::string& content) {
    const auto level = zt::MakeLevel(dir_, tag, zt::ColumnBoard(), 1000, 20);
    if (!content.empty()) zt::WriteFile(level->outputPath, content);
    return CheckSolution(*level, level->outputPath, 9);
  }
  std::string Text(const std::string& score, const std::string& body, const std::string& main) {
    const auto level = zt::MakeLevel(dir_, "map", zt::ColumnBoard(), 1000, 20);
    return zt::SolutionText(score, body, main, zt::MapRows(*level));
  }

  zt::CTempDir dir_;
};

TEST_F(CheckTest, VerdictsAndTable) {
  const std::string body = "p(X):sssllssssXp(X)\t(15 bytes)";
  std::vector<CCheckRow> rows;
  rows.push_back(Check("good", Text("1333", body, "p()")));
  rows.push_back(Check("claims", Text("1400", body, "p()")));
  std::vector<std::string> otherMap = zt::ColumnBoard();
  otherMap[0][0] = '#';
  const auto other = zt::MakeLevel(dir_, "other", otherMap, 1000, 20);
  rows.push_back(Check("moved", zt::SolutionText("1333", body, "p()", zt::MapRows(*other))));
  rows.push_back(Check("detour", Text("1052", "p(X):rlsssllssssXp(rlX)\t(19 bytes)", "p()")));
  const std::string whole = Text("1333", body, "p()");
  // Half of its 691 bytes: four lines of 41 bytes, 11 map rows and 18 characters of the 12th.
  rows.push_back(Check("cut", whole.substr(0, whole.size() / 2)));
  rows.push_back(Check("endless", Text("500", "p(X):lXp(rX)\t(9 bytes)", "p(l)")));
  rows.push_back(Check("missing", ""));
  const auto folder = zt::MakeLevel(dir_, "folder", zt::ColumnBoard(), 1000, 20);
  ASSERT_EQ(mkdir(folder->outputPath.c_str(), 0755), 0);
  rows.push_back(CheckSolution(*folder, folder->outputPath, 9));

  EXPECT_EQ(rows[0].verdict, "ok");
  EXPECT_EQ(rows[1].verdict, "score differs");
  EXPECT_EQ(rows[2].verdict, "map differs");
  EXPECT_EQ(rows[3].verdict, "ok");
  EXPECT_EQ(rows[7].verdict, "unreadable: is a folder, not a file");
  EXPECT_EQ(FormatCheckTable(rows),
            "level    file score  score now  size  targets  verdict\n"
            "good           1333       1333    15      3/3  ok\n"
            "claims         1400       1333    15      3/3  score differs\n"
            "moved          1333       1333    15      3/3  map differs\n"
            "detour         1052       1052    19      3/3  ok\n"
            "cut               -          -     -        -  unreadable: line 16: map row 12 holds 18 characters, "
            "not 25 (truncated)\n"
            "endless         500          -     9        -  unreadable: no step reaches the stream after its first "
            "piece, so its expansion would never end\n"
            "missing           -          -     -        -  no file\n"
            "folder            -          -     -        -  unreadable: is a folder, not a file\n");
}

TEST_F(CheckTest, ScoreNowFollowsTheDepth) {
  // The first piece alone (9 commands) ends the expansion at depth 0 as at 9.
  // The check uses the depth it is given, not the settings.
  const std::string text = Text("1333", "p(X):sssllssssXp(X)\t(15 bytes)", "p()");
  const auto level = zt::MakeLevel(dir_, "depth", zt::ColumnBoard(), 1000, 20);
  zt::WriteFile(level->outputPath, text);
  g_Settings.maximumDepth = 3;
  EXPECT_EQ(CheckSolution(*level, level->outputPath, 0).verdict, "ok");
  // A program whose walk depends on the depth: up the column through the trap.
  zt::WriteFile(level->outputPath, Text("332", "p(X):Xp(Xs)\t(7 bytes)", "p()"));
  const CCheckRow shallow = CheckSolution(*level, level->outputPath, 1);
  EXPECT_EQ(shallow.verdict, "score differs");
  EXPECT_EQ(shallow.collected, 1);
  EXPECT_EQ(shallow.scoreNow, 166);
  EXPECT_EQ(CheckSolution(*level, level->outputPath, 5).verdict, "ok");
}

}  // namespace
