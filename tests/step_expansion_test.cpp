// The optimised evaluation against the plain one it replaces: the step-form
// expansion must describe exactly the stream of the plain expansion, and the
// step-form walks must collect exactly what the plain walk collects, on
// random canonical candidates and random levels.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/driver.h"
#include "app/run_context.h"
#include "core/settings.h"
#include "eval/expansion.h"
#include "eval/fingerprint.h"
#include "eval/seen_streams.h"
#include "eval/step_expansion.h"
#include "eval/score.h"
#include "eval/walks.h"
#include "level/zorbel_level.h"
#include "search/subtree_counts.h"
#include "test_support.h"

namespace {

struct CStepForm {
  std::vector<int> rotations;
  int trail = 0;
  int length = 0;
  bool operator==(const CStepForm& o) const {
    return rotations == o.rotations && trail == o.trail && length == o.length;
  }
};

// The step form of a plain command stream.
CStepForm StepFormOf(const std::uint8_t* codes, int length) {
  CStepForm form;
  int rotation = 0;
  for (int i = 0; i < length; ++i) {
    if (codes[i] == kCmdStep) {
      form.rotations.push_back(rotation);
      rotation = 0;
    } else {
      rotation = (rotation + (codes[i] == kCmdLeft ? 3 : 1)) & 3;
    }
  }
  form.trail = rotation;
  form.length = length;
  return form;
}

CStepForm StepFormOf(const CStepString& s) {
  CStepForm form;
  form.rotations.assign(s.rotations, s.rotations + s.steps);
  form.trail = s.trail;
  form.length = s.length;
  return form;
}

struct CCandidateText {
  std::string a, b, c, d;
};

// Canonical candidates as the enumerator makes them; with turnArguments,
// neither B nor C holds a step, so every argument is a run of turns.
CCandidateText RandomCandidate(std::mt19937& random, bool turnArguments) {
  for (;;) {
    CCandidateText k;
    k.a = zt::RandomPart(random, 5, "XXs");
    k.b = zt::RandomPart(random, 5, turnArguments ? "X" : "XXs");
    k.c = zt::RandomPart(random, 4, turnArguments ? "l" : "s");
    if (turnArguments && k.c.find('l') != std::string::npos) k.c = k.c.substr(0, 1) == "r" ? "r" : "ll";
    k.d = std::string(1, "lrs "[std::uniform_int_distribution<int>(0, 3)(random)]);
    if (k.d == " ") k.d.clear();
    const bool hasStep = (k.a + k.b + k.c).find('s') != std::string::npos;
    if (k.a.empty() || k.a.size() > 8 || k.b.size() < 2 || k.b.size() > 8 || k.c.size() > 8) continue;
    if (k.a.find('X') == std::string::npos || k.b.find('X') == std::string::npos || !hasStep) continue;
    return k;
  }
}

CProgram ProgramOf(const CCandidateText& k) { return zt::Program(k.a, k.b, k.c, k.d); }

// Both expansions of one candidate, side by side.
struct CBothForms {
  zt::CPlain plain;
  zt::CSteps steps;
  void Expand(const CCandidateText& k) {
    const CProgram program = ProgramOf(k);
    plain.Expand(program);
    ExpandSteps(&steps.expander, program);
  }
  bool Same() const {
    return StepFormOf(steps.expander.stream) == StepFormOf(plain.buffers.stream, plain.buffers.streamLength);
  }
};

class FastPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zt::ResetGlobals();
    g_Settings.maxParamASize = g_Settings.maxParamBSize = g_Settings.maxParamCSize = 8;
  }
  void TearDown() override { zt::ResetGlobals(); }
};

TEST_F(FastPathTest, StepExpansionDescribesThePlainStream) {
  std::mt19937 random(20261222);
  for (int depth : {-3, 0, 1, 7, 50, 200, 1000}) {
    g_Settings.maximumDepth = depth;
    CBothForms w;
    CCandidateText previous = RandomCandidate(random, false);
    for (int i = 0; i < 3000; ++i) {
      CCandidateText k = RandomCandidate(random, i % 2 == 1);
      // Half of the candidates keep the B and C before them, as the
      // enumeration does while it varies A, so that kept arguments are used.
      if (i % 4 < 2 && (k.a + previous.b + previous.c).find('s') != std::string::npos) {
        k.b = previous.b;
        k.c = previous.c;
      }
      previous = k;
      w.Expand(k);
      ASSERT_TRUE(w.Same())
          << "A=" << k.a << " B=" << k.b << " C=" << k.c << " D=" << k.d << " depth " << depth;
    }
  }
}

// Arguments that grow by one step a piece need hundreds of pieces: more
// than the worker keeps, so the rest is built on the fly.
TEST_F(FastPathTest, LongArgumentSequencesMatchThePlainStream) {
  g_Settings.maximumDepth = 1000;
  CBothForms w;
  for (const char* b : {"Xl", "lX", "Xs", "rXl", "XsX"}) {
    for (const char* a : {"X", "lX", "XrX", "sXl", "X", "XX"}) {
      for (const char* c : {"s", "", "ls"}) {
        const CCandidateText k{a, b, c, ""};
        if ((k.a + k.b + k.c).find('s') == std::string::npos) continue;
        w.Expand(k);
        ASSERT_TRUE(w.Same())
            << "A=" << a << " B=" << b << " C=" << c;
      }
    }
  }
}

// Random boards: walls, traps and targets at the given densities, and the
// start anywhere; up to 80 targets so that both walk kinds run.
std::string RandomLevel(std::mt19937& random, int targets, int traps, int walls) {
  std::vector<std::string> board = zt::EmptyBoard();
  auto place = [&](char ch, int count) {
    for (int placed = 0; placed < count;) {
      const int r = std::uniform_int_distribution<int>(0, 24)(random);
      const int c = std::uniform_int_distribution<int>(0, 24)(random);
      if (board[r][c] != '.') continue;
      board[r][c] = ch;
      ++placed;
    }
  };
  place('u', 1);
  place('o', targets);
  place('*', traps);
  place('#', walls);
  return zt::LevelText(board, 1000, 20);
}

TEST_F(FastPathTest, StepWalksCollectWhatThePlainWalkCollects) {
  std::mt19937 random(7);
  zt::CTempDir dir;
  // Target counts on both sides of the 64-target mask, and none at all.
  const int targetCounts[] = {0, 1, 3, 10, 40, 64, 65, 80};
  std::vector<std::unique_ptr<CZorbelLevel>> levels;
  for (int round = 0; round < 3; ++round) {
    for (int targets : targetCounts) {
      const std::string path = dir.File("level" + std::to_string(levels.size()) + ".txt");
      zt::WriteFile(path, RandomLevel(random, targets, std::uniform_int_distribution<int>(0, 60)(random),
                                      std::uniform_int_distribution<int>(0, 150)(random)));
      levels.emplace_back(new CZorbelLevel("random", path, dir.File("out.txt")));
    }
  }
  std::vector<const CZorbelLevel*> all;
  for (const auto& level : levels) all.push_back(level.get());

  for (int depth : {5, 60, 300}) {
    g_Settings.maximumDepth = depth;
    CBothForms w;
    std::vector<std::int32_t> collected(all.size());
    for (int i = 0; i < 400; ++i) {
      w.Expand(RandomCandidate(random, i % 3 == 0));
      // Groups of every size from one level to all of them, in a random order.
      std::shuffle(all.begin(), all.end(), random);
      const int count = 1 + i % static_cast<int>(all.size());
      WalkSteps(w.steps.expander.stream, w.steps.facings, w.plain.visitMarks, all.data(), count, collected.data());
      for (int j = 0; j < count; ++j) {
        ASSERT_EQ(collected[j], SimulateLevel(*all[j], w.plain.buffers.stream, w.plain.buffers.streamLength,
                                              w.plain.visitMarks))
            << "level with " << all[j]->targetCount << " targets, depth " << depth;
      }
    }
  }
}

// The skip threshold is exactly the best score still reachable, capped at
// points: lower would skip improvements, higher would walk for nothing.
TEST_F(FastPathTest, SkipThresholdIsTheBestReachableScore) {
  std::mt19937 random(3);
  zt::CTempDir dir;
  for (int i = 0; i < 300; ++i) {
    std::vector<std::string> board = zt::EmptyBoard();
    const int targets = std::uniform_int_distribution<int>(0, 30)(random);
    for (int t = 0; t < targets; ++t) board[t / 25][t % 25] = 'o';
    board[24][24] = 'u';
    const int points = std::uniform_int_distribution<int>(1, 5000)(random);
    const int maxsize = std::uniform_int_distribution<int>(1, 30)(random);
    zt::WriteFile(dir.File("t.txt"), zt::LevelText(board, points, maxsize));
    const CZorbelLevel level("t", dir.File("t.txt"), dir.File("out.txt"));
    for (int size = 7; size <= 40; ++size) {
      std::int32_t reachable = 0;
      for (int larger = size; larger <= size + 100; ++larger) {
        for (int collected = 0; collected <= targets; ++collected) {
          reachable = std::max(reachable, Score(level, collected, larger));
        }
      }
      ASSERT_EQ(SkipThreshold(level, size), std::min(points, reachable))
          << targets << " targets, points " << points << ", maxsize " << maxsize << ", size " << size;
    }
  }
}

// The fingerprint packs 64 rotations into each chunk it hashes and masks
// the stream's last block: for every length up to past two whole rounds of
// chunks, changing any one rotation to any other value, or the length by
// one, changes the fingerprint, and what lies in the buffer past the stream
// does not.
TEST(FingerprintTest, TellsStreamsApartByEveryRotationAndNothingElse) {
  std::mt19937 random(7);
  auto same = [](const CFingerprint& x, const CFingerprint& y) { return x.low == y.low && x.high == y.high; };
  for (int count = 0; count <= 300; ++count) {
    SCOPED_TRACE("count " + std::to_string(count));
    std::vector<std::uint8_t> stream(static_cast<std::size_t>(count) + kStepSlack);
    for (int i = 0; i < count; ++i) stream[i] = static_cast<std::uint8_t>(random() & 3);
    const CFingerprint print = FingerprintOf(stream.data(), count);
    for (std::size_t i = count; i < stream.size(); ++i) stream[i] = static_cast<std::uint8_t>(random());
    ASSERT_TRUE(same(FingerprintOf(stream.data(), count), print)) << "the slack changed it";
    if (count > 0) {
      ASSERT_FALSE(same(FingerprintOf(stream.data(), count - 1), print)) << "one rotation fewer";
    }
    for (int i = 0; i < count; ++i) {
      const std::uint8_t kept = stream[i];
      for (std::uint8_t other = 0; other < 4; ++other) {
        if (other == kept) continue;
        stream[i] = other;
        ASSERT_FALSE(same(FingerprintOf(stream.data(), count), print)) << "rotation " << i << " set to " << int{other};
      }
      stream[i] = kept;
    }
  }
}

// The table of walked streams: a fresh table and a cleared one find
// nothing, an inserted fingerprint is found until four more of its bucket
// push it out, the all-zero fingerprint (what an empty way holds) is never
// found, and a table sized for a few candidates works as a large one.
TEST_F(FastPathTest, WalkedStreamTableFindsWhatWasInserted) {
  for (std::uint64_t candidates : {std::uint64_t{0}, std::uint64_t{10}, std::uint64_t{1} << 30}) {
    SCOPED_TRACE("candidates " + std::to_string(candidates));
    CSeenStreams seen;
    ASSERT_TRUE(seen.Allocate(candidates));
    std::mt19937_64 random(candidates + 1);
    std::vector<CFingerprint> prints;
    for (int i = 0; i < 1000; ++i) prints.push_back({random(), random()});
    for (const CFingerprint& p : prints) EXPECT_FALSE(seen.Find(seen.BucketOf(p), p) >= 0);
    const CFingerprint zero{0, 0};
    seen.Insert(seen.BucketOf(zero), zero, 0);
    EXPECT_FALSE(seen.Find(seen.BucketOf(zero), zero) >= 0);
    for (const CFingerprint& p : prints) seen.Insert(seen.BucketOf(p), p, 1);
    EXPECT_TRUE(seen.Find(seen.BucketOf(prints.back()), prints.back()) >= 0);
    // Four more of the last one's bucket (same low word, other high words) evict it.
    for (std::uint64_t k = 1; k <= 4; ++k) {
      const CFingerprint other{prints.back().low, prints.back().high ^ k};
      seen.Insert(seen.BucketOf(other), other, 1);
    }
    EXPECT_FALSE(seen.Find(seen.BucketOf(prints.back()), prints.back()) >= 0);
    // Parts taken by three threads, as the run's threads take them, empty
    // the whole table: the huge pages of whole rounds of three and the
    // pieces in small pages after them (the smallest table is all pieces).
    seen.BeginClear(3);
    std::thread second([&] { seen.ClearPages(); });
    std::thread third([&] { seen.ClearPages(); });
    seen.ClearPages();
    second.join();
    third.join();
    seen.EndClear();
    int found = 0;
    for (const CFingerprint& p : prints) found += seen.Find(seen.BucketOf(p), p) >= 0;
    EXPECT_EQ(found, 0);
    seen.Insert(seen.BucketOf(prints[0]), prints[0], 1);
    EXPECT_TRUE(seen.Find(seen.BucketOf(prints[0]), prints[0]) >= 0);
  }
}

// The one level of g_Levels: a target one step ahead of the start, 100
// points, maxsize 10.
CZorbelLevel& UseOneTargetLevel(const zt::CTempDir& dir) {
  g_Settings.computersCount = 1;
  g_Settings.maximumDepth = 20;
  std::vector<std::string> board = zt::EmptyBoard();
  board[12][12] = 'u';
  board[11][12] = 'o';
  zt::WriteFile(dir.File("good.txt"), zt::LevelText(board, 100, 10));
  g_Levels.push_back(
      boost::shared_ptr<CZorbelLevel>(new CZorbelLevel("good", dir.File("good.txt"), dir.File("good.sol"))));
  return *g_Levels[0];
}

// The open levels an evaluation gathered hold until its run's count of best
// changes moves: a best set through the run closes its level for the very
// next candidate, which then finds nothing open.
TEST_F(FastPathTest, ABestSetOnItsRunClosesTheLevelForTheNextCandidate) {
  zt::CTempDir dir;
  CZorbelLevel& level = UseOneTargetLevel(dir);
  const CReportFunction report = [](CRunContext&, CZorbelLevel&, std::int32_t, const CProgram&, std::int64_t) {};
  CRunContext run;
  const CProgram program = zt::Program("sX", "Xs");
  zt::CSteps steps;
  CEvaluation evaluation;
  ASSERT_TRUE(AllocateEvaluation(&evaluation, g_Settings, nullptr, report, run, run.levelState));
  CWorkStats stats{};
  EXPECT_TRUE(StartEvaluation(&evaluation, &steps.expander, program, 1, &stats));
  EXPECT_TRUE(StartEvaluation(&evaluation, &steps.expander, program, 2, &stats));
  SetBest(run.levelState, level, level.points, 1);
  EXPECT_FALSE(StartEvaluation(&evaluation, &steps.expander, program, 3, &stats));
  FlushEvaluation(&evaluation, &stats);
  FreeEvaluation(&evaluation);
  EXPECT_EQ(stats.solvedSkips, 2);  // the pending candidate's walk and the last one's
}

// A level whose best, at the rank a candidate reaches, is held by one
// enumerated after it (another thread's, ahead): the candidate wins that
// tie, so a stream found in the table is walked again unless its walker
// provably came before the candidate. The walker's ordinal is known only by
// its low bits (15 in the smallest table) and the bound no walker passed;
// bits that some ordinal from the candidate to the bound also has may be a
// later walker's.
TEST_F(FastPathTest, AFoundStreamIsWalkedForATieUnlessItsWalkerCameFirst) {
  struct Case {
    const char* name;
    std::int64_t candidate, walker;
    std::int64_t ahead;  // the furthest ordinal any thread has walked, raising the bound past it
    bool walked;
  };
  const std::int64_t wrap = std::int64_t{1} << 15, stride = CSeenStreams::kBoundStride;
  const Case cases[] = {
      {"walker after", 100, 150, 150, true},
      {"walker before", 100, 50, 50, false},
      {"walker before, the bound past the candidate", 100, 50, 150, false},
      {"walker before, its bits those of one after", 40000, 40030 - wrap, 40010, true},
      {"walker before, its bits past the bound", 40000, 40000 + 10 + stride + 1 - wrap, 40010, false},
      {"walker before, the bound a whole wrap ahead", 40000, 50, 40000 + wrap, true},
  };
  zt::CTempDir dir;
  CZorbelLevel& level = UseOneTargetLevel(dir);
  static std::vector<std::int64_t> reported;
  const CReportFunction report = [](CRunContext&, CZorbelLevel&, std::int32_t, const CProgram&,
                                     std::int64_t ordinal) { reported.push_back(ordinal); };
  CRunContext run;
  const CProgram program = zt::Program("sX", "Xs");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reported.clear();
    SetBest(run.levelState, level, 100, c.candidate + 100);
    CSeenStreams seen;
    ASSERT_TRUE(seen.Allocate(10));
    zt::CSteps steps;
    ExpandSteps(&steps.expander, program);
    const CFingerprint print = FingerprintOf(steps.expander.stream.rotations, steps.expander.stream.steps);
    seen.RaiseWalkerBound(c.walker);
    seen.RaiseWalkerBound(c.ahead);
    seen.Insert(seen.BucketOf(print), print, c.walker);
    CEvaluation evaluation;
    ASSERT_TRUE(AllocateEvaluation(&evaluation, g_Settings, &seen, report, run, run.levelState));
    CWorkStats stats{};
    StartEvaluation(&evaluation, &steps.expander, program, c.candidate, &stats);
    FlushEvaluation(&evaluation, &stats);
    FreeEvaluation(&evaluation);
    EXPECT_EQ(stats.walks, c.walked ? 1 : 0);
    EXPECT_EQ(stats.seenSkips, c.walked ? 0 : 1);
    EXPECT_EQ(reported, c.walked ? std::vector<std::int64_t>{c.candidate} : std::vector<std::int64_t>{});
  }
}

// The table of walked streams is sized before it is made, each of its
// pages costing a first touch: fewer ways than the run has candidates (a
// third of them are recorded), never below one huge page, never above its
// largest or the memory it may take.
TEST(SeenStreamsTest, ATableHasFewerWaysThanItsRunHasCandidatesWithinItsMemory) {
  struct Case {
    const char* name;
    std::uint64_t candidates, budget, buckets;
  };
  const std::uint64_t gib = std::uint64_t{1} << 30, mib = std::uint64_t{1} << 20;
  const Case cases[] = {
      {"nothing known", 0, 0, CSeenStreams::kMaxBuckets},
      {"the benchmark's mid: 5.9 M candidates, 4 M ways", 5924798, 3 * gib, std::uint64_t{1} << 20},
      {"the benchmark's scale: the largest", 92935948, 3 * gib, CSeenStreams::kMaxBuckets},
      {"as many ways as candidates: half", 4 * (std::uint64_t{1} << 20), 3 * gib, std::uint64_t{1} << 19},
      {"one candidate more: as many", 4 * (std::uint64_t{1} << 20) + 1, 3 * gib, std::uint64_t{1} << 20},
      {"a few candidates: one huge page", 10, 3 * gib, CSeenStreams::kMinBuckets},
      {"an eighth of 24 GiB shared by 15 processes", 0, 3 * gib / 15, std::uint64_t{1} << 21},
      {"less memory than one huge page: one huge page", 0, mib, CSeenStreams::kMinBuckets},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CSeenStreams::BucketsFor(c.candidates, c.budget), c.buckets);
  }
}

// Whole one-thread searches on random levels: the optimised evaluation, its
// table of walked streams included, prints every line and writes every file
// exactly as the plain evaluation does. Small maxsize values make full
// collections score below points at the larger sizes, where levels are
// skipped as unable to improve.
std::string RunWholeSearch(const std::vector<std::string>& levelTexts, const zt::CTempDir& dir,
                           const std::string& outDir, bool reference, CSeenStreams* seen) {
  g_Levels.clear();
  mkdir(dir.File(outDir).c_str(), 0755);
  for (std::size_t i = 0; i < levelTexts.size(); ++i) {
    const std::string input = dir.File("level" + std::to_string(i) + ".txt");
    zt::WriteFile(input, levelTexts[i]);
    g_Levels.push_back(boost::shared_ptr<CZorbelLevel>(
        new CZorbelLevel("L" + std::to_string(i), input, dir.File(outDir + "/L" + std::to_string(i) + ".txt"))));
  }
  testing::internal::CaptureStdout();
  if (reference) {
    zt::RunReferenceSearch();
  } else {
    CRunContext run;
    RunSearch(zt::MakeWorker(run, 0, 1, seen).get());
  }
  std::string out = zt::MaskTimeStamps(testing::internal::GetCapturedStdout());
  for (std::size_t i = 0; i < levelTexts.size(); ++i) {
    const std::string file = dir.File(outDir + "/L" + std::to_string(i) + ".txt");
    out += "== L" + std::to_string(i) + "\n" + (zt::FileExists(file) ? zt::ReadFile(file) : "<none>\n");
  }
  return out;
}

TEST_F(FastPathTest, WholeSearchesMatchThePlainEvaluation) {
  std::mt19937 random(99);
  CSeenStreams seen;
  ASSERT_TRUE(seen.Allocate());
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    g_Settings.computersCount = 1;
    g_Settings.maxProgramSize = 10;
    g_Settings.maxParamASize = g_Settings.maxParamBSize = g_Settings.maxParamCSize = 4;
    g_Settings.maxParamDSize = round % 2;
    g_Settings.maximumDepth = std::uniform_int_distribution<int>(1, 120)(random);
    std::vector<std::string> levels;
    for (int i = 0; i < 5; ++i) {
      std::string text = RandomLevel(random, std::uniform_int_distribution<int>(0, 50)(random),
                                     std::uniform_int_distribution<int>(0, 30)(random),
                                     std::uniform_int_distribution<int>(0, 60)(random));
      const std::string maxsize = std::to_string(std::uniform_int_distribution<int>(4, 12)(random));
      text.replace(text.rfind("20"), 2, maxsize);
      levels.push_back(text);
    }
    zt::CTempDir dir;
    const std::string plain = RunWholeSearch(levels, dir, "plain", true, nullptr);
    seen.BeginClear();
    seen.ClearPages();
    const std::string fast = RunWholeSearch(levels, dir, "fast", false, &seen);
    ASSERT_EQ(fast, plain);
  }
}

}  // namespace
