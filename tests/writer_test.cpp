// Solution files are written off the search threads. A checkpoint must still
// never count a candidate as done while a program it found is not yet in its
// file: a kill at that moment would lose the program, since the resumed run
// starts after it. Here the writer is held back on every file while
// checkpoints come every 10 ms, and each time it is about to write, the
// checkpoint on disk must count the program's candidate as not done.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/report.h"
#include "level/zorbel_level.h"
#include "run/options.h"
#include "run/run_command.h"
#include "cluster_support.h"

namespace {

// The "done" line of the checkpoint in the working folder; -1 without one.
std::int64_t CheckpointDone() {
  std::istringstream in(zt::ReadFile("mpZorbel.checkpoint"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("done ", 0) == 0) return std::stoll(line.substr(5));
  }
  return -1;
}

std::atomic<int> g_Writes{0};
std::atomic<int> g_Early{0};  // files whose program a checkpoint already counted as done
std::string g_FirstEarly;

void HoldBackAndCheck(const CZorbelLevel& level, std::int64_t firstOrdinal) {
  const std::int64_t done = CheckpointDone();
  if (done >= firstOrdinal && g_Early++ == 0) {
    g_FirstEarly = level.tag + ": candidate " + std::to_string(firstOrdinal) + ", checkpoint done " +
                   std::to_string(done);
  }
  ++g_Writes;
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
}

TEST(SolutionWriterTest, ACheckpointNeverCountsACandidateWhoseProgramIsNotInItsFile) {
  zt::ResetGlobals();
  zt::CTempDir dir;
  zt::WriteExampleRun(dir.path(), 12);
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);

  std::vector<std::string> words = {"mpZorbel", "--checkpoint-every", "0.01", "--threads", "2", "--progress",
                                    "never", "--quiet"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  CRunOptions options;
  ASSERT_LT(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &options), 0);
  g_SolutionFileHook = HoldBackAndCheck;
  testing::internal::CaptureStdout();
  const int status = RunCommand(options);
  const std::string out = testing::internal::GetCapturedStdout();
  g_SolutionFileHook = nullptr;

  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("Done!"), std::string::npos);
  EXPECT_GT(g_Writes.load(), 5);  // enough files held back for checkpoints to come between them
  EXPECT_EQ(g_Early.load(), 0) << g_FirstEarly;
  EXPECT_NE(zt::ReadFile("mpZorbel.checkpoint").find("finished 1"), std::string::npos);
  ASSERT_EQ(chdir(previous), 0);
  zt::ResetGlobals();
}

}  // namespace
