// Sharing a search without MPI: the share from the command line or a Slurm
// job array, the enumeration order that breaks ties, and merging the
// computers' solution files.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/report.h"
#include "eval/solution_file.h"
#include "cluster_support.h"
#include "core/settings.h"
#include "eval/verify.h"
#include "level/zorbel_level.h"
#include "commands/cluster.h"
#include "search/enumeration_order.h"
#include "search/enumerator.h"

namespace {

// The evaluated counts without the walks, which depend on when best scores rose.
std::string Share(const std::string& err, int id, int count) {
  // An absent counters line gives "", and the cut below keeps it "": rfind finds no ", " and
  // returns npos, so substr returns the whole empty text. Two absent lines would therefore compare
  // equal, which is why a caller has to check for "" itself.
  const std::string counters = zt::CountersOf(err, id, count);
  return counters.substr(0, counters.rfind(", "));
}

// One environment and the answer expected of it. The test reads count and id when ok is true and
// reason when it is false, so the zeros and empty strings in the other fields are fillers.
struct CEnvCase {
  std::string name;
  std::map<std::string, std::string> env;
  bool ok;
  int count, id;
  std::string reason;  // a part of it
};
// GoogleTest finds this by argument lookup, so it has to stay in the namespace of CEnvCase; a
// failing case is then shown by name instead of as raw bytes.
void PrintTo(const CEnvCase& c, std::ostream* os) { *os << c.name; }

class EnvironmentShare : public ::testing::TestWithParam<CEnvCase> {};

TEST_P(EnvironmentShare, IsTheTasksPlaceInTheArray) {
  const CEnvCase& c = GetParam();
  // No case expects -1, so a call that reports success without setting both numbers fails the
  // comparisons below.
  std::int32_t count = -1, id = -1;
  std::string reason;
  ASSERT_EQ(ShareFromEnvironment(c.env, &count, &id, &reason), c.ok) << reason;
  if (c.ok) {
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(id, c.id);
  } else {
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

// Without SLURM_ARRAY_TASK_MIN the task number is the computer's number. With a minimum it is
// subtracted: task 4 of an array from 1 is computer 4 - 1 = 3. In the stepped array three tasks
// have numbers up to at least 4, and 4 - 0 = 4 lies outside 0 to 2, so the share is refused
// instead of leaving some computer's part unsearched.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnvironmentShare,
    ::testing::Values(
        CEnvCase{"first_of_four", {{"SLURM_ARRAY_TASK_COUNT", "4"}, {"SLURM_ARRAY_TASK_ID", "0"}}, true, 4, 0, ""},
        CEnvCase{"array_from_one",
                 {{"SLURM_ARRAY_TASK_COUNT", "4"}, {"SLURM_ARRAY_TASK_ID", "4"}, {"SLURM_ARRAY_TASK_MIN", "1"}},
                 true, 4, 3, ""},
        CEnvCase{"stepped_array",
                 {{"SLURM_ARRAY_TASK_COUNT", "3"}, {"SLURM_ARRAY_TASK_ID", "4"}, {"SLURM_ARRAY_TASK_MIN", "0"}},
                 false, 0, 0, "gap"},
        CEnvCase{"no_array", {{"SLURM_ARRAY_TASK_ID", "2"}}, false, 0, 0, "SLURM_ARRAY_TASK_COUNT is not set"},
        CEnvCase{"no_number", {{"SLURM_ARRAY_TASK_COUNT", "4"}, {"SLURM_ARRAY_TASK_ID", "2x"}}, false, 0, 0,
                 "SLURM_ARRAY_TASK_ID is '2x'"},
        CEnvCase{"zero_tasks", {{"SLURM_ARRAY_TASK_COUNT", "0"}, {"SLURM_ARRAY_TASK_ID", "0"}}, false, 0, 0,
                 "SLURM_ARRAY_TASK_COUNT is '0'"}),
    zt::ParamName());

// Records the candidates of the whole sequence.
struct CCollect {
  // Not owned. The enumerator holds its collector by value, so a pointer lets that copy fill the
  // test's vector, which must outlive the search.
  std::vector<CProgram>* sink;
  void operator()(const CProgram& p, std::int64_t) const { sink->push_back(p); }
};

// Lists the candidates by running the real enumerator and then asks EnumeratedBefore about each
// neighbouring pair, so the comparison used for breaking ties cannot drift from the order in which
// the search meets programs.
TEST(EnumerationOrder, IsTheOrderOfCandidateOrdinals) {
  // The settings are process-wide, so values left by another test in this binary would change
  // which candidates are produced.
  zt::ResetGlobals();
  g_Settings.computersCount = 1;
  g_Settings.maxParamASize = 8;
  g_Settings.maxParamBSize = 8;
  g_Settings.maxParamCSize = 8;
  g_Settings.maxParamDSize = 1;
  g_Settings.maxProgramSize = 11;
  std::vector<CProgram> all;
  CEnumerator<CCollect> search{};
  // Computer 0 of 1 owns the whole sequence; with a larger count the vector would have gaps.
  InitOwnership(&search.ownership, g_Settings, 0, 1);
  search.consumer = CCollect{&all};
  // Sizes must rise, because the vector is taken as one sequence across sizes: the last program of
  // size 7 is compared with the first of size 8.
  for (int size = 7; size <= 11; ++size) search.EnumerateSize(size);
  // Keeps the loop below from passing on an empty or tiny sequence.
  ASSERT_GT(all.size(), 10000u);
  // Neighbours are enough: for a transitive order, each program then comes before whatever follows
  // it later.
  for (std::size_t i = 1; i < all.size(); ++i) {
    ASSERT_TRUE(EnumeratedBefore(all[i - 1], all[i])) << zt::Describe(all[i - 1]) << " / " << zt::Describe(all[i]);
  }
  zt::ResetGlobals();
}

class ClusterRun : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no solution file carries over from one test
  // to the next.
  zt::CTempDir dir_;
};

// Six computers given on the command line evaluate what six configured ones do.
TEST_F(ClusterRun, CommandLineShareIsTheConfiguredShare) {
  // The first computer, one from the middle and the last.
  for (int id : {0, 3, 5}) {
    zt::CTempDir configured, given;
    zt::WriteExampleRun(configured.path(), 11, 6, id);
    // This configuration says one computer, number 0, so the run matches the configured one only
    // if the command line overrides the file.
    zt::WriteExampleRun(given.path(), 11);
    const zt::CRunResult a = zt::RunShell(configured.path(), zt::Binary() + " --stats", "OMP_NUM_THREADS=2");
    const zt::CRunResult b = zt::RunShell(
        given.path(), zt::Binary() + " --stats --computers 6 --computer-id " + std::to_string(id), "OMP_NUM_THREADS=2");
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    // Without this, two runs that print no counters would pass the next comparison as "" == "".
    EXPECT_NE(Share(a.err, id, 6), "");
    EXPECT_EQ(Share(a.err, id, 6), Share(b.err, id, 6));
    // Has to come before the array run, which works in the same folder and may rewrite its
    // solution files.
    EXPECT_EQ(zt::FinalScores(configured.path()), zt::FinalScores(given.path()));
    // Runs on one thread where the others used two, so the counts are also shown not to depend on
    // the thread count. It starts with the solution files of the previous run in place, hence the
    // comparison of shares and not of walks.
    const zt::CRunResult array = zt::RunShell(
        given.path(), zt::Binary() + " --stats --computer-id-from-env",
        "OMP_NUM_THREADS=1 SLURM_ARRAY_TASK_COUNT=6 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_ID=" + std::to_string(id));
    ASSERT_EQ(array.status, 0) << array.err;
    EXPECT_EQ(Share(a.err, id, 6), Share(array.err, id, 6));
  }
}

TEST_F(ClusterRun, ShareThatIsNoComputerIsRefused) {
  zt::WriteExampleRun(dir_.path(), 8);
  // Computers count from 0, so 2 is the first number outside a split of 2.
  const zt::CRunResult outside = zt::RunShell(dir_.path(), zt::Binary() + " --computers 2 --computer-id 2");
  EXPECT_EQ(outside.status, 2);  // a usage error
  EXPECT_EQ(outside.err, "mpZorbel: computer 2 is not one of the 2 computers (0 to 1)\n");
  EXPECT_EQ(outside.out, "");
  // Unsetting the variables keeps the result the same when the tests themselves run inside a Slurm
  // array job.
  const zt::CRunResult noArray = zt::RunShell(dir_.path(), zt::Binary() + " --computer-id-from-env",
                                              "env -u SLURM_ARRAY_TASK_COUNT -u SLURM_ARRAY_TASK_ID");
  // An unusable environment exits with 1, unlike the wrong command line above, which exits with 2.
  EXPECT_EQ(noArray.status, 1);
  EXPECT_EQ(noArray.err,
            "mpZorbel: --computer-id-from-env: SLURM_ARRAY_TASK_COUNT is not set: this is no task of a Slurm job "
            "array\n");
  EXPECT_FALSE(zt::FileExists(dir_.File("stairs.sol.txt")));
}

// A job array of two computers, merged: the scores of one whole run, each
// level's file the better computer's, byte for byte.
TEST_F(ClusterRun, MergeTakesTheBestVerifiedFileOfEachLevel) {
  zt::CTempDir whole;
  zt::WriteExampleRun(whole.path(), 11);
  ASSERT_EQ(zt::RunShell(whole.path(), zt::Binary(), "OMP_NUM_THREADS=2").status, 0);
  const std::string a = dir_.File("task-0"), b = dir_.File("task-1"), out = dir_.File("merged");
  // The target folder needs its own configuration and levels too: merge takes the levels from the
  // file named by --config and puts the merged solutions beside it.
  for (const std::string& folder : {a, b, out}) {
    ASSERT_EQ(std::system(("mkdir '" + folder + "'").c_str()), 0);
    zt::WriteExampleRun(folder, 11);
  }
  for (int task = 0; task < 2; ++task) {
    const zt::CRunResult run = zt::RunShell(task == 0 ? a : b, zt::Binary() + " --computer-id-from-env",
                                            "SLURM_ARRAY_TASK_COUNT=2 SLURM_ARRAY_TASK_ID=" + std::to_string(task));
    ASSERT_EQ(run.status, 0) << run.err;
  }
  // A broken file is left out, and says why.
  zt::WriteFile(a + "/traps.sol.txt", "999\nnot a program\n");
  // The broken file claims 999, more than the 166 in the other folder, so a merge that believed
  // first lines would pick it. Leaving it out is reported but does not fail the merge.
  const zt::CRunResult merge =
      zt::RunShell(dir_.path(), zt::Binary() + " merge --config merged/mpZorbel.cfg task-0 task-1");
  ASSERT_EQ(merge.status, 0) << merge.err;
  // This holds for traps as well, although task 0's file was destroyed, because the best score of
  // that level is in task 1's share.
  EXPECT_EQ(zt::FinalScores(out), zt::FinalScores(whole.path()));
  std::vector<std::string> expected;
  for (const char* tag : zt::kExampleLevels) {
    const std::string name = std::string(tag) + ".sol.txt";
    const std::string fromA = zt::FileExists(a + "/" + name) ? zt::ReadFile(a + "/" + name) : "";
    const std::string fromB = zt::FileExists(b + "/" + name) ? zt::ReadFile(b + "/" + name) : "";
    const std::string merged = zt::ReadFile(out + "/" + name);
    EXPECT_TRUE(merged == fromA || merged == fromB) << tag;
    // When both folders hold the same bytes, the folder named first is expected to get the credit.
    const bool fromTaskA = merged == fromA;
    expected.push_back("level " + std::string(tag) + ": score " + merged.substr(0, merged.find('\n')) +
                       " from '" + (fromTaskA ? "task-0/" : "task-1/") + name + "'");
  }
  // Compares the complete output, so it fixes one line per level in configuration order; the
  // complaint about the broken file must stay on the error stream.
  EXPECT_EQ(zt::Lines(merge.out), expected);
  EXPECT_NE(merge.err.find("level traps: 'task-0/traps.sol.txt' is left out: unreadable: "), std::string::npos)
      << merge.err;
  EXPECT_NE(merge.out.find("level traps: score 166 from 'task-1/traps.sol.txt'"), std::string::npos);
}

// Of two files with equal scores the program the enumeration meets first
// wins, whichever folder is named first; a better file already in place stays.
TEST_F(ClusterRun, MergeBreaksTiesByEnumerationOrder) {
  std::vector<std::string> board = zt::EmptyBoard();
  board[12][12] = 'u';
  board[11][12] = 'o';
  zt::CConfigSpec config;
  config.levels.push_back({"up", "up.txt", "up.sol.txt"});
  const std::string level = zt::LevelText(board, 1000, 10);
  // The empty name is the top folder, which already exists and receives the merged file; a and b
  // stand for two computers.
  for (const char* folder : {"", "/a", "/b"}) {
    if (*folder) {
      ASSERT_EQ(std::system(("mkdir '" + dir_.path() + folder + "'").c_str()), 0);
    }
    zt::WriteFile(dir_.path() + folder + "/up.txt", level);
    zt::WriteFile(dir_.path() + folder + "/mpZorbel.cfg", zt::ConfigText(config));
  }
  zt::ResetGlobals();
  g_Settings.maximumDepth = 200;
  CZorbelLevel up("up", dir_.File("up.txt"), dir_.File("up.sol.txt"));
  // Replays the program to obtain its real score, since merge verifies a file before it competes.
  // A failed ASSERT leaves just this lambda, not the test.
  auto write = [&](const std::string& path, const CProgram& program) {
    const CReplay replay = ReplayProgram(program, up, 200);
    ASSERT_TRUE(replay.ok) << replay.reason;
    CProgramLines lines;
    FormatProgramLines(program, &lines);
    zt::WriteFile(path, SolutionText(up, replay.score, lines));
  };
  // Ordinals 2 and 1 of the sequence: the same score.
  const CProgram later = zt::Program("X", "sX"), earlier = zt::Program("X", "Xs");
  // The winner goes into b, so with "a b" a merge that kept the first of two equal files would be
  // caught.
  write(dir_.File("a/up.sol.txt"), later);
  write(dir_.File("b/up.sol.txt"), earlier);
  zt::ResetGlobals();
  for (const std::string folders : {"a b", "b a"}) {
    // Otherwise the second round would find the winner already in place and report it as kept.
    std::remove(dir_.File("up.sol.txt").c_str());
    const zt::CRunResult merge = zt::RunShell(dir_.path(), zt::Binary() + " merge " + folders);
    ASSERT_EQ(merge.status, 0) << merge.err;
    EXPECT_EQ(merge.out, "level up: score 1428 from 'b/up.sol.txt'\n") << folders;
    EXPECT_EQ(zt::ReadFile(dir_.File("up.sol.txt")), zt::ReadFile(dir_.File("b/up.sol.txt")));
  }
  // The target still holds the earlier program from b. The file in a has the same score but comes
  // later in the sequence, so it must not replace it.
  const zt::CRunResult again = zt::RunShell(dir_.path(), zt::Binary() + " merge a");
  EXPECT_EQ(again.out, "level up: score 1428 of 'up.sol.txt' is kept; the best of the folders, 'a/up.sol.txt', "
                       "does not beat it\n");
  EXPECT_EQ(zt::ReadFile(dir_.File("up.sol.txt")), zt::ReadFile(dir_.File("b/up.sol.txt")));
}

}  // namespace

namespace {

// Every computer of a split, merged: the files of one thread, byte for byte,
// since of equal rank the program enumerated first wins the merge too.
TEST_F(ClusterRun, MergeOfASplitIsTheFilesOfOneThread) {
  zt::CTempDir whole;
  zt::WriteExampleRun(whole.path(), 12);
  // One thread gives the reference; the parts below use two, so ties inside a computer must also
  // come out independent of thread timing.
  ASSERT_EQ(zt::RunShell(whole.path(), zt::Binary(), "OMP_NUM_THREADS=1").status, 0);
  std::string folders;
  for (int task = 0; task < 3; ++task) {
    const std::string folder = dir_.File("part-" + std::to_string(task));
    ASSERT_EQ(std::system(("mkdir '" + folder + "'").c_str()), 0);
    zt::WriteExampleRun(folder, 12);
    const zt::CRunResult run = zt::RunShell(folder, zt::Binary() + " --computers 3 --computer-id " +
                                                        std::to_string(task), "OMP_NUM_THREADS=2");
    ASSERT_EQ(run.status, 0) << run.err;
    // The leading space lets the list be appended directly to the merge command.
    folders += " part-" + std::to_string(task);
  }
  const std::string out = dir_.File("merged");
  ASSERT_EQ(std::system(("mkdir '" + out + "'").c_str()), 0);
  zt::WriteExampleRun(out, 12);
  const zt::CRunResult merge = zt::RunShell(dir_.path(), zt::Binary() + " merge --config merged/mpZorbel.cfg" + folders);
  ASSERT_EQ(merge.status, 0) << merge.err;
  // Stronger than comparing scores: equal scores from different programs would fail here.
  zt::ExpectSameSolutionFiles(out, whole.path());
}

}  // namespace
