// Solution files are written off the search threads. A checkpoint must still
// never count a candidate as done while a program it found is not yet in its
// file: a kill at that moment would lose the program, since the resumed run
// starts after it. Here the writer is held back on every file while
// checkpoints come every 10 ms, and each time it is about to write, the
// checkpoint on disk must count the program's candidate as not done; nor may
// "Done!" come before the last file, for a script that reads them then.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/console.h"
#include "app/report.h"
#include "level/zorbel_level.h"
#include "commands/options.h"
#include "commands/run_command.h"
#include "cluster_support.h"
#include "app/run_context.h"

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
std::atomic<int> g_ConsoleLines{0};
std::atomic<int> g_LinesBeforeLastWrite{0};

void CountConsoleLine(bool before) {
  if (before) ++g_ConsoleLines;
}

void HoldBackAndCheck(const CZorbelLevel& level, std::int64_t firstOrdinal) {
  g_LinesBeforeLastWrite = g_ConsoleLines.load();
  const std::int64_t done = CheckpointDone();
  if (done >= firstOrdinal && g_Early++ == 0) {
    g_FirstEarly = level.tag + ": candidate " + std::to_string(firstOrdinal) + ", checkpoint done " +
                   std::to_string(done);
  }
  ++g_Writes;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// RunCommand for run in dir with the words after the program's name; its
// status.
int RunIn(CRunContext& run, const std::string& dir, std::vector<std::string> words, std::string* out) {
  char previous[4096];
  if (!getcwd(previous, sizeof previous) || chdir(dir.c_str()) != 0) return -1;
  words.insert(words.begin(), "mpZorbel");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  CCommandLine line;
  int status = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &line);
  if (status < 0) {
    zt::ResetGlobals();
    testing::internal::CaptureStdout();
    status = RunCommand(line.run, run);
    *out = testing::internal::GetCapturedStdout();
    zt::ResetGlobals();
  }
  return chdir(previous) == 0 ? status : -1;
}

TEST(SolutionWriterTest, ACheckpointNeverCountsACandidateWhoseProgramIsNotInItsFile) {
  zt::CTempDir reference, dir;
  zt::WriteExampleRun(reference.path(), 12);
  zt::WriteExampleRun(dir.path(), 12);
  std::string out;
  CRunContext plain;
  ASSERT_EQ(RunIn(plain, reference.path(), {"--threads", "1"}, &out), 0);

  CRunContext held;
  held.hooks.solutionFile = HoldBackAndCheck;
  held.hooks.consoleLine = CountConsoleLine;
  const int status = RunIn(held, dir.path(),
                           {"--checkpoint-every", "0.01", "--threads", "2", "--progress", "never", "--quiet"}, &out);

  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("Done!"), std::string::npos);
  // Every level's file was held back (a tenth of a second each, checkpoints
  // coming all the while), and each ends as that of a run never held back.
  EXPECT_GE(g_Writes.load(), 6);
  zt::ExpectSameSolutionFiles(dir.path(), reference.path());
  EXPECT_EQ(g_Early.load(), 0) << g_FirstEarly;
  // The last console line, "Done!", comes once every file is written.
  EXPECT_LT(g_LinesBeforeLastWrite.load(), g_ConsoleLines.load());
  EXPECT_NE(zt::ReadFile(dir.File("mpZorbel.checkpoint")).find("finished 1"), std::string::npos);
}

}  // namespace
