// Walking command streams through small boards and scoring the walks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/driver.h"
#include "app/run_context.h"
#include "app/worker.h"
#include "core/settings.h"
#include "eval/pipeline.h"
#include "eval/score.h"
#include "eval/walks.h"
#include "level/zorbel_level.h"
#include "test_support.h"

namespace {

using CMarks = std::vector<std::pair<std::pair<int, int>, char>>;  // (row, column) -> file character

std::unique_ptr<CZorbelLevel> MakeLevel(const zt::CTempDir& dir, const std::string& name, const CMarks& marks,
                                        int points, int maxsize) {
  std::vector<std::string> rows = zt::EmptyBoard();
  for (const auto& mark : marks) rows[mark.first.first - 1][mark.first.second - 1] = mark.second;
  const std::string input = dir.File(name + ".lvl");
  zt::WriteFile(input, zt::LevelText(rows, points, maxsize));
  return std::make_unique<CZorbelLevel>(name, input, dir.File(name + ".txt"));
}

std::int32_t Walk(const CZorbelLevel& level, const std::string& letters) {
  const std::vector<unsigned char> stream = zt::Codes(letters);
  std::vector<std::int32_t> marks(kCellCount, 12345);  // stale marks from an earlier walk
  return SimulateLevel(level, stream.data(), static_cast<std::int32_t>(stream.size()), marks.data());
}

// The same stream walked in step form, alone and beside three other levels:
// main argument C = the stream, A = X and depth 0 expand to exactly it.
std::int32_t StepWalk(const CZorbelLevel& level, const std::string& letters, const CZorbelLevel& other) {
  g_Settings.maximumDepth = 0;
  g_Settings.maxParamCSize = static_cast<std::int32_t>(letters.size());
  zt::CSteps steps;
  ExpandSteps(&steps.expander, zt::Program("X", "XX", letters));
  std::int32_t visitMarks[kCellCount];
  std::int32_t alone = -1;
  WalkSteps(steps.expander.stream, steps.facings, visitMarks, std::vector<const CZorbelLevel*>{&level}.data(), 1,
            &alone);
  const std::vector<const CZorbelLevel*> four = {&other, &level, &other, &other};
  std::int32_t collected[4] = {-1, -1, -1, -1};
  WalkSteps(steps.expander.stream, steps.facings, visitMarks, four.data(), 4, collected);
  EXPECT_EQ(collected[1], alone) << "beside other levels";
  return alone;
}

class SimulationTest : public ::testing::Test {
 protected:
  void SetUp() override { zt::ResetGlobals(); }
  void TearDown() override { zt::ResetGlobals(); }
  zt::CTempDir dir_;
  CRunContext run_;  // what the workers of a case report to
};

TEST_F(SimulationTest, CollectedCountsAndScoresOnFixtureBoards) {
  // Column 10: targets in rows 8, 9 and 11, a trap in row 7, start in row 10.
  const auto column = MakeLevel(dir_, "column", {{{8, 10}, 'o'}, {{9, 10}, 'o'}, {{11, 10}, 'o'},
                                                 {{7, 10}, '*'}, {{10, 10}, 'u'}}, 1000, 20);
  // A target right in front of the start and a wall behind it; a second
  // target far off keeps one target a partial collection.
  const auto wall = MakeLevel(dir_, "wall", {{{12, 12}, 'u'}, {{11, 12}, 'o'}, {{10, 12}, '#'}, {{1, 1}, 'o'}},
                              1000, 20);
  // Targets right of and below the start, a trap above it.
  const CMarks trapMarks = {{{10, 5}, 'u'}, {{9, 5}, '*'}, {{11, 5}, 'o'}, {{10, 6}, 'o'}};
  const auto trap = MakeLevel(dir_, "trap", trapMarks, 1000, 20);
  const auto noTrap = MakeLevel(dir_, "notrap", {trapMarks[0], trapMarks[2], trapMarks[3]}, 1000, 20);
  const auto empty = MakeLevel(dir_, "empty", {{{13, 13}, 'u'}}, 1000, 20);
  // Start in row 1 facing the border, a target to its right.
  const auto corner = MakeLevel(dir_, "corner", {{{1, 1}, 'u'}, {{1, 2}, 'o'}, {{25, 25}, 'o'}}, 1000, 20);

  const struct {
    const CZorbelLevel* level;
    const char* stream;
    int size;
    int collected;
    int score;
  } cases[] = {
      {column.get(), "sss", 9, 2, 332},          // rows 9 and 8, then the trap ends the segment
      {column.get(), "sssllssss", 9, 3, 2222},   // a new segment after the trap re-counts rows 8 and 9
      {column.get(), "sssllssss", 25, 3, 800},
      {column.get(), "ssllss", 9, 2, 332},       // row 9 entered twice in one segment counts once
      {column.get(), "llss", 9, 1, 166},
      {column.get(), "lrlrrl", 9, 0, 0},         // turns alone never move the robot
      {column.get(), "", 9, 0, 0},
      {wall.get(), "ss", 9, 1, 250},              // the blocked step on the target counts nothing
      {wall.get(), "sslrs", 9, 1, 250},           // nor do turns on it
      {wall.get(), "ssllssllss", 9, 1, 250},      // nor re-entering it in the same segment
      {trap.get(), "rsllsrsllss", 9, 1, 250},     // stepping onto the trap and back splits 1 + 1
      {noTrap.get(), "rsllsrsllss", 20, 2, 1000},  // the same walk without the trap collects both
      {empty.get(), "ssss", 7, 0, 2857},          // no target: always a full collection
      {empty.get(), "", 20, 0, 1000},
      {corner.get(), "sssrs", 9, 1, 250},         // steps into the border stay in place
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level->tag + std::string(": ") + c.stream + " size " + std::to_string(c.size));
    const std::int32_t collected = Walk(*c.level, c.stream);
    EXPECT_EQ(collected, c.collected);
    EXPECT_EQ(Score(*c.level, collected, c.size), c.score);
    // The column board beside it enters cells where this one does not.
    if (c.level->targetCount > 0) {
      EXPECT_EQ(StepWalk(*c.level, c.stream, *column), c.collected);
    }
  }
}

TEST_F(SimulationTest, ScoreFormula) {
  CMarks ten = {{{20, 13}, 'u'}};
  for (int column = 1; column <= 10; ++column) ten.push_back({{5, column}, 'o'});
  const auto level10 = MakeLevel(dir_, "ten", ten, 1000, 20);
  const auto odd10 = MakeLevel(dir_, "odd", ten, 999, 20);
  const auto level3 = MakeLevel(dir_, "three", {{{20, 13}, 'u'}, {{5, 1}, 'o'}, {{5, 2}, 'o'}, {{5, 3}, 'o'}},
                                1000, 20);
  const auto single = MakeLevel(dir_, "single", {{{20, 13}, 'u'}, {{5, 1}, 'o'}}, 7, 3);
  const struct {
    const CZorbelLevel* level;
    int collected, size, score;
  } cases[] = {
      {level10.get(), 10, 16, 1250},  // shorter than maxsize scores above points
      {level10.get(), 10, 20, 1000},
      {level10.get(), 10, 25, 800},
      {level10.get(), 7, 16, 350},    // 1000 / 20 per target
      {level10.get(), 0, 16, 0},
      {odd10.get(), 7, 16, 343},      // divide first: 999 / 20 = 49, times 7
      {level3.get(), 2, 9, 332},      // 166 per target
      {single.get(), 1, 2, 10},       // multiply first: 3 * 7 / 2
      {single.get(), 0, 2, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Score(*c.level, c.collected, c.size), c.score)
        << c.level->tag << ": " << c.collected << " collected, size " << c.size;
  }
}

TEST_F(SimulationTest, EvaluateSkipsSolvedLevelsAndReportsTheOthers) {
  g_Settings.maxParamASize = g_Settings.maxParamBSize = g_Settings.maxParamCSize = 8;
  g_Settings.maximumDepth = 5;
  // Both levels have no target, so A = X, B = Xs scores 20 * 1000 / 7 = 2857 on each.
  g_Levels.push_back(boost::shared_ptr<CZorbelLevel>(MakeLevel(dir_, "solved", {{{13, 13}, 'u'}}, 1000, 20).release()));
  g_Levels.push_back(boost::shared_ptr<CZorbelLevel>(MakeLevel(dir_, "open", {{{13, 13}, 'u'}}, 1000, 20).release()));
  g_Levels[0]->best = 1000;
  const zt::CWorkerPtr w = zt::MakeWorker(run_);

  testing::internal::CaptureStdout();
  StartEvaluation(&w->evaluation, &w->expander, zt::Program("X", "Xs"), 1, &w->stats);
  FlushEvaluation(&w->evaluation, &w->stats);
  const std::string out = zt::MaskTimeStamps(testing::internal::GetCapturedStdout());

  EXPECT_EQ(g_Levels[0]->best.load(), 1000);
  EXPECT_FALSE(zt::FileExists(dir_.File("solved.txt")));
  EXPECT_EQ(g_Levels[1]->best.load(), 2857);
  EXPECT_TRUE(zt::FileExists(dir_.File("open.txt")));
  EXPECT_EQ(out, "TT:TT:TT | For level open found PERFCT solution of  7 size. Score improved from    0 to 2857\n");
}

// The progress a checkpoint keeps never passes a candidate that is still
// pending: one whose stream repeats an earlier candidate's is evaluated at
// once, but the candidate before it waits for its walk and report.
TEST_F(SimulationTest, ProgressStopsBeforeThePendingCandidate) {
  g_Settings.maxParamASize = g_Settings.maxParamBSize = g_Settings.maxParamCSize = 8;
  g_Settings.maximumDepth = 5;
  g_Levels.push_back(boost::shared_ptr<CZorbelLevel>(MakeLevel(dir_, "open", {{{13, 13}, 'u'}}, 1000, 20).release()));
  const zt::CWorkerPtr w = zt::MakeWorker(run_);
  CThreadProgress progress;
  w->progress = &progress;
  w->doneUpTo = 0;

  testing::internal::CaptureStdout();
  w->enumeration.consumer(zt::Program("X", "Xs"), 5);
  EXPECT_EQ(progress.done.load(), 4);
  w->enumeration.markRepeatedArguments = true;
  w->enumeration.pairJudged = true;  // as the enumeration judges B and C
  w->enumeration.argumentsRepeat = true;
  w->enumeration.consumer(zt::Program("X", "sX"), 6);
  EXPECT_EQ(progress.done.load(), 4);  // 5 is not walked yet
  EXPECT_EQ(g_Levels[0]->best.load(), 0);
  FlushEvaluation(&w->evaluation, &w->stats);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_Levels[0]->best.load(), 2857);
  EXPECT_EQ(w->stats.evaluated, 2);
  EXPECT_EQ(w->stats.walks, 1);
  EXPECT_EQ(w->stats.seenSkips, 1);
}

}  // namespace
