// The parallel size loop: banners and the closing line through the real
// program, and in-process the split of one search over the threads of the
// region and the failure to allocate the workers.
#include <gtest/gtest.h>
#include <omp.h>
#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/driver.h"
#include "level/zorbel_level.h"
#include "core/settings.h"
#include "search/enumerator.h"
#include "search/subtree_counts.h"
#include "test_support.h"

namespace {

const std::string kSeparator(97, '-');

std::string Banner(int size) {
  char line[64];
  std::snprintf(line, sizeof line, "TT:TT:TT | Testing %2d byte programs.\n", size);
  return kSeparator + "\n" + line;
}

const char kDone[] = "TT:TT:TT | Done!\n";

// What a configuration without levels prints: nothing but the banners of
// sizes 7 to maxSize and the closing line.
std::string BannersThenDone(int maxSize) {
  std::string text;
  for (int size = 7; size <= maxSize; ++size) text += Banner(size);
  return text + kDone;
}

struct CBannerCase {
  const char* name;
  int limit;  // of A, B and C
  int maxSize;
  int threads;
};
// Printed by name, so that CTest names stay the same between builds.
void PrintTo(const CBannerCase& c, std::ostream* os) { *os << c.name; }

class BannerTest : public ::testing::TestWithParam<CBannerCase> {};

// With no level nothing else is printed, so even with several threads the
// whole output is fixed: each banner once, in size order, then the closing
// line. Sizes without any candidate still get their banner.
TEST_P(BannerTest, EveryBannerAndTheClosingLineOnceInOrder) {
  const CBannerCase& k = GetParam();
  zt::CTempDir dir;
  zt::CConfigSpec config;
  config.maxProgramSize = k.maxSize;
  config.maxA = config.maxB = config.maxC = k.limit;
  zt::WriteFile(dir.File("mpZorbel.cfg"), zt::ConfigText(config));
  const zt::CRunResult result = zt::RunProgram(dir.path(), k.threads);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(zt::MaskTimeStamps(result.out), BannersThenDone(k.maxSize));
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BannerTest,
    ::testing::Values(CBannerCase{"Limits8FourThreads", 8, 10, 4},
                      CBannerCase{"Limits8ThreeThreads", 8, 9, 3},
                      // Size 12 and 13 have no candidate at all.
                      CBannerCase{"Limits2FourThreads", 2, 13, 4},
                      CBannerCase{"Limits8OneThread", 8, 7, 1}),
    zt::ParamName());

struct CShortCase {
  int maxSize;
  int threads;
};
// Printed by name, so that CTest names stay the same between builds.
void PrintTo(const CShortCase& c, std::ostream* os) { *os << "size" << (c.maxSize < 0 ? "minus" : "") << (c.maxSize < 0 ? -static_cast<long long>(c.maxSize) : c.maxSize) << "_" << c.threads << "threads"; }

class BelowSevenTest : public ::testing::TestWithParam<CShortCase> {};

TEST_P(BelowSevenTest, PrintsOnlyTheClosingLine) {
  zt::CTempDir dir;
  zt::CConfigSpec config;
  config.maxProgramSize = GetParam().maxSize;
  zt::WriteFile(dir.File("mpZorbel.cfg"), zt::ConfigText(config));
  const zt::CRunResult result = zt::RunProgram(dir.path(), GetParam().threads);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(zt::MaskTimeStamps(result.out), kDone);
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, BelowSevenTest,
                         ::testing::Values(CShortCase{6, 1}, CShortCase{6, 4}, CShortCase{0, 2},
                                           CShortCase{-5, 3}, CShortCase{INT_MIN, 1}),
                         zt::ParamName());

// One thread, size 7 only, two levels without targets: the first candidate
// is a full collection on both, reported in level order between the banner
// and the closing line; the second candidate ties and is not reported.
TEST(DriverOutputTest, Size7OneThreadExactOutput) {
  zt::CTempDir dir;
  std::vector<std::string> board = zt::EmptyBoard();
  board[12][12] = 'u';
  zt::WriteFile(dir.File("open.lvl"), zt::LevelText(board, 1000, 20));
  zt::WriteFile(dir.File("tight.lvl"), zt::LevelText(board, 1000, 5));
  zt::CConfigSpec config;
  config.maxProgramSize = 7;
  config.levels = {{"Open", "open.lvl", "open.sol"}, {"Tight", "tight.lvl", "tight.sol"}};
  zt::WriteFile(dir.File("mpZorbel.cfg"), zt::ConfigText(config));
  const zt::CRunResult result = zt::RunProgram(dir.path(), 1);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(zt::MaskTimeStamps(result.out),
            Banner(7) +
                "TT:TT:TT | For level Open found PERFCT solution of  7 size. Score improved from    0 to 2857\n"
                "TT:TT:TT | For level Tight found better solution of  7 size. Score improved from    0 to  714\n" +
                kDone);
}

// ---------------------------------------------------------------- in process

struct COwned {
  int threadIndex, threadCount;
  std::int64_t ordinal, local;
  std::string text;
};

// Records each owned candidate of one thread, as the evaluation would receive it.
struct COwnedRecorder {
  std::vector<COwned>* sink;
  const COwnership* ownership;
  void operator()(const CProgram& p, std::int64_t ordinal) const {
    sink->push_back({ownership->threadIndex, ownership->threadCount, ordinal, ownership->localOrdinal,
                     zt::Describe(p)});
  }
};

class ParallelSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zt::ResetGlobals();
    g_Settings.computersCount = 1;
    g_Settings.maxParamASize = g_Settings.maxParamBSize = g_Settings.maxParamCSize = 8;
    g_Settings.maxParamDSize = 1;
    g_Settings.maxProgramSize = 9;
    savedThreads_ = omp_get_max_threads();
  }
  void TearDown() override {
    omp_set_num_threads(savedThreads_);
    zt::ResetGlobals();
  }

  // RunParallelSearch on `threads` threads; returns its status.
  int RunOn(int threads) {
    omp_set_num_threads(threads);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = RunParallelSearch();
    out_ = ::testing::internal::GetCapturedStdout();
    err_ = ::testing::internal::GetCapturedStderr();
    return status;
  }

  // The enumerations of `threads` threads of one region, each as the driver
  // sets it up, recording the candidates they own.
  void EnumerateOn(int threads) {
    owned_.clear();
    BuildSubtreeCounts(g_Settings);
    std::mutex lock;
#pragma omp parallel num_threads(threads)
    {
      std::vector<COwned> mine;
      CEnumerator<COwnedRecorder> search{};
      InitOwnership(&search.ownership, g_Settings, omp_get_thread_num(), omp_get_num_threads());
      search.consumer = COwnedRecorder{&mine, &search.ownership};
      for (int size = 7; size <= g_Settings.maxProgramSize; ++size) search.EnumerateSize(size);
      std::lock_guard<std::mutex> guard(lock);
      owned_.insert(owned_.end(), mine.begin(), mine.end());
    }
  }

  // The same, each thread taking chunks of `chunk` candidate ordinals from
  // one source as the driver's threads do, the candidates up to resumedUpTo
  // left out.
  void EnumerateInChunksOn(int threads, std::int64_t chunk, std::int64_t smallest, std::int64_t spread,
                           std::int64_t resumedUpTo) {
    owned_.clear();
    BuildSubtreeCounts(g_Settings);
    CChunkSource source;
    source.chunk = chunk;
    source.smallest = smallest;
    source.spread = spread;
    std::mutex lock;
#pragma omp parallel num_threads(threads)
    {
      std::vector<COwned> mine;
      CEnumerator<COwnedRecorder> search{};
      InitOwnership(&search.ownership, g_Settings, omp_get_thread_num(), omp_get_num_threads());
      UseChunks(&search.ownership, &source);
      search.consumer = COwnedRecorder{&mine, &search.ownership};
      for (int size = 7; size <= g_Settings.maxProgramSize; ++size) {
#pragma omp barrier
#pragma omp master
        BeginChunkedSize(&source, g_Settings, size, resumedUpTo);
#pragma omp barrier
        TakeChunk(&search.ownership);
        search.EnumerateSize(size);
      }
      std::lock_guard<std::mutex> guard(lock);
      owned_.insert(owned_.end(), mine.begin(), mine.end());
    }
  }

  std::vector<COwned> owned_;
  std::string out_, err_;
  int savedThreads_ = 1;
};

// Each thread of the region gets its own worker with its own number: the
// candidates of one computer are shared out by local ordinal, each once.
TEST_F(ParallelSearchTest, ThreadsOfTheRegionShareTheSequence) {
  g_Settings.computersCount = 2;
  g_Settings.computerId = 1;
  EnumerateOn(1);
  std::vector<std::string> sequence(owned_.size() + 1);
  for (const COwned& c : owned_) {
    ASSERT_LT(static_cast<std::size_t>(c.local), sequence.size());
    sequence[c.local] = c.text;
  }
  ASSERT_EQ(owned_.size(), 409u);  // odd ordinals of the 817 of sizes 7 to 9

  EnumerateOn(4);
  std::vector<int> seen(sequence.size(), 0);
  for (const COwned& c : owned_) {
    EXPECT_EQ(c.threadCount, 4);
    EXPECT_EQ(c.local % 4, c.threadIndex);
    EXPECT_EQ(c.ordinal % 2, 1);
    ASSERT_GE(c.local, 1);
    ASSERT_LT(static_cast<std::size_t>(c.local), sequence.size());
    EXPECT_EQ(c.text, sequence[c.local]) << "local ordinal " << c.local;
    ++seen[c.local];
  }
  for (std::size_t local = 1; local < seen.size(); ++local) {
    EXPECT_EQ(seen[local], 1) << "local ordinal " << local;
  }

  // The program's own region evaluates exactly those candidates.
  ASSERT_EQ(RunOn(4), 0);
  EXPECT_EQ(g_SearchStats.enumerated, 817);
  EXPECT_EQ(g_SearchStats.evaluated, 409);
  EXPECT_EQ(zt::MaskTimeStamps(out_), BannersThenDone(9));
}

// Threads that take chunks of the sequence evaluate every candidate of the
// computer exactly once between them, each the candidate of the fixed
// sequence at its ordinal, and none up to where a resumed run starts.
// Chunks of a few ordinals, so that they begin and end everywhere, some
// short at the end of a size, some without a candidate of the computer;
// and chunks that shrink with what is left of the size.
TEST_F(ParallelSearchTest, ThreadsTakingChunksShareTheSequenceExactly) {
  g_Settings.computersCount = 3;
  g_Settings.computerId = 1;
  EnumerateOn(1);
  std::map<std::int64_t, std::string> sequence;
  for (const COwned& c : owned_) sequence[c.ordinal] = c.text;
  ASSERT_EQ(sequence.size(), 273u);  // ordinals 1, 4, ..., 817 of sizes 7 to 9

  // Fixed chunks, then chunks of what is left divided by spread, down to
  // one ordinal.
  struct CChunkCase { int threads; std::int64_t chunk, smallest, spread, resumedUpTo; };
  for (const CChunkCase& k : {CChunkCase{4, 3, 3, 1, 0}, CChunkCase{4, 2, 2, 1, 0}, CChunkCase{3, 12, 12, 1, 0},
                              CChunkCase{5, 7, 7, 1, 100}, CChunkCase{2, 4000, 4000, 1, 0},
                              CChunkCase{4, 60, 1, 8, 0}, CChunkCase{3, 300, 2, 6, 250}}) {
    SCOPED_TRACE(::testing::Message() << k.threads << " threads, chunks of " << k.smallest << " to " << k.chunk
                                      << " (what is left / " << k.spread << "), resumed at " << k.resumedUpTo);
    EnumerateInChunksOn(k.threads, k.chunk, k.smallest, k.spread, k.resumedUpTo);
    std::map<std::int64_t, int> seen;
    for (const COwned& c : owned_) {
      ++seen[c.ordinal];
      ASSERT_EQ(sequence.count(c.ordinal), 1u) << "ordinal " << c.ordinal;
      EXPECT_EQ(c.text, sequence[c.ordinal]) << "ordinal " << c.ordinal;
      EXPECT_EQ(c.local, ComputerShare(3, 1, c.ordinal));
    }
    for (const auto& entry : sequence) {
      EXPECT_EQ(seen[entry.first], entry.first > k.resumedUpTo ? 1 : 0) << "ordinal " << entry.first;
    }
  }
}

// No worker can be had (the stream bound of these settings is far beyond
// any address space): every thread gives up before the first barrier, the
// search reports it on standard error and fails.
TEST_F(ParallelSearchTest, UnallocatableWorkersFailCleanly) {
  g_Settings.maxParamASize = g_Settings.maxParamBSize = g_Settings.maxParamCSize = kPartCapacity;
  g_Settings.maximumDepth = INT32_MAX;
  EXPECT_EQ(RunOn(3), 1);
  EXPECT_NE(err_, "");
  EXPECT_EQ(out_.find("Testing"), std::string::npos) << out_;
  EXPECT_EQ(g_SearchStats.evaluated, 0);
}

// ------------------------------------------------------- the end of a run

struct CEndCase {
  const char* name;
  // Per level: the maxsize, and where its one target lies from the start
  // (rows up, columns right); no target where both are 0.
  struct Level { int maxsize, up, right; bool walled; };
  std::vector<Level> levels;
  int maxSize;
  std::int64_t afterTheEnd;  // candidates one thread counts without looking at them
};
void PrintTo(const CEndCase& c, std::ostream* os) { *os << c.name; }

class RunEndTest : public ::testing::TestWithParam<CEndCase> {
 protected:
  void SetUp() override { savedThreads_ = omp_get_max_threads(); }
  void TearDown() override {
    omp_set_num_threads(savedThreads_);
    zt::ResetGlobals();
  }
  // The level files in dir, and the levels with their solution files in out.
  void MakeLevels(const zt::CTempDir& dir, const std::string& out) {
    g_Levels.clear();
    mkdir(dir.File(out).c_str(), 0755);
    const CEndCase& k = GetParam();
    for (std::size_t i = 0; i < k.levels.size(); ++i) {
      const std::string tag = "L" + std::to_string(i);
      g_Levels.push_back(boost::shared_ptr<CZorbelLevel>(
          new CZorbelLevel(tag, dir.File(tag + ".lvl"), dir.File(out + "/" + tag + ".sol"))));
    }
  }
  std::string Files(const zt::CTempDir& dir, const std::string& out) {
    std::string text;
    for (std::size_t i = 0; i < GetParam().levels.size(); ++i) {
      const std::string file = dir.File(out + "/L" + std::to_string(i) + ".sol");
      text += "== L" + std::to_string(i) + "\n" + (zt::FileExists(file) ? zt::ReadFile(file) : "<none>\n");
    }
    return text;
  }
  int savedThreads_ = 1;
};

// Once every level is solved, or holds a best that no candidate of the size
// in progress or a later one can beat, the run counts the rest of the
// sequence instead of enumerating and evaluating it. What it prints and
// writes is still exactly what the plain search prints and writes after
// evaluating every candidate: the remaining banners, "Done!", the same
// files, and a checkpoint that has every candidate done.
TEST_P(RunEndTest, EndsWhenNoLevelCanImproveWithTheFullRunsOutput) {
  const CEndCase& k = GetParam();
  zt::CTempDir dir;
  zt::CConfigSpec config;
  config.maxProgramSize = k.maxSize;
  for (std::size_t i = 0; i < k.levels.size(); ++i) {
    const CEndCase::Level& l = k.levels[i];
    std::vector<std::string> board = zt::EmptyBoard();
    board[12][12] = 'u';
    if (l.up != 0 || l.right != 0) board[12 - l.up][12 + l.right] = 'o';
    if (l.walled) {
      for (int c = 3; c <= 21; ++c) board[3][c] = board[21][c] = '#';
      for (int r = 3; r <= 21; ++r) board[r][3] = board[r][21] = '#';
    }
    const std::string tag = "L" + std::to_string(i);
    zt::WriteFile(dir.File(tag + ".lvl"), zt::LevelText(board, 1000, l.maxsize));
    config.levels.push_back({tag, tag + ".lvl", "out/" + tag + ".sol"});
  }
  zt::ApplySettings(config);
  zt::WriteFile(dir.File("mpZorbel.cfg"), zt::ConfigText(config));
  mkdir(dir.File("out").c_str(), 0755);
  BuildSubtreeCounts(g_Settings);
  const std::int64_t total = static_cast<std::int64_t>(CandidatesBeforeSize(g_Settings, k.maxSize + 1));

  MakeLevels(dir, "plain");
  ::testing::internal::CaptureStdout();
  zt::RunReferenceSearch();
  const std::string plain = zt::MaskTimeStamps(::testing::internal::GetCapturedStdout()) + Files(dir, "plain");

  for (int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const std::string out = "fast" + std::to_string(threads);
    MakeLevels(dir, out);
    omp_set_num_threads(threads);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(RunParallelSearch(), 0);
    EXPECT_EQ(zt::MaskTimeStamps(::testing::internal::GetCapturedStdout()) + Files(dir, out), plain);
    EXPECT_EQ(g_SearchStats.enumerated, total);
    EXPECT_EQ(g_SearchStats.evaluated, total);
    if (threads == 1) {
      EXPECT_EQ(g_SearchStats.afterTheEnd, k.afterTheEnd);
    } else {
      EXPECT_EQ(g_SearchStats.afterTheEnd > 0, k.afterTheEnd > 0);
    }

    const zt::CRunResult run = zt::RunProgramWith(dir.path(), {"--checkpoint-every", "300"}, threads);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(zt::MaskTimeStamps(run.out) + Files(dir, "out"), plain);
    const std::string checkpoint = zt::ReadFile(dir.File("mpZorbel.checkpoint"));
    EXPECT_NE(checkpoint.find("\ndone " + std::to_string(total) + "\n"), std::string::npos) << checkpoint;
    EXPECT_NE(checkpoint.find("\nfinished 1\n"), std::string::npos) << checkpoint;
    std::remove(dir.File("mpZorbel.checkpoint").c_str());
    for (std::size_t i = 0; i < k.levels.size(); ++i) std::remove(dir.File("out/L" + std::to_string(i) + ".sol").c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunEndTest,
    ::testing::Values(
        // No target (solved by the first candidate) beside a target in front
        // whose maxsize caps every full collection below points: the run
        // ends in size 7.
        CEndCase{"solvedAndCapped", {{20, 0, 0, false}, {4, 1, 0, false}}, 12, 260469},
        // A target behind a turn, solved only at a later size.
        CEndCase{"solvedLater", {{10, 2, 2, false}, {20, 0, 0, false}}, 11, 46677},
        // A target walled off: nothing ever closes it, nothing is left out.
        CEndCase{"neverClosed", {{20, 12, 0, true}}, 9, 0}),
    zt::ParamName());

}  // namespace
