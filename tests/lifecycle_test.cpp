// The run lifecycle through the real program: the command line, stops by
// signal, checkpoints and resumes, extending a finished run, and what a run
// does with the solution files it finds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "search/subtree_counts.h"
#include "test_support.h"

namespace {

const char* const kLevels[] = {"field", "corridor", "rooms", "traps", "stairs", "free"};

// The example levels with programs up to maxSize commands: about 1.5 s of
// search on one thread at size 13, with 18 improvements on the way.
constexpr const char* kExampleLimits =
    "MaxParamASize=\"8\" MaxParamBSize=\"8\" MaxParamCSize=\"8\" MaxParamDSize=\"1\"";
void WriteExample(const std::string& dir, int maxSize, int depth = 200, const char* limits = kExampleLimits) {
  std::string levels;
  for (const char* tag : kLevels) {
    zt::WriteFile(dir + "/" + tag + ".txt", zt::ReadFile(std::string(ZORBEL_EXAMPLES_DIR "/") + tag + ".txt"));
    levels += std::string("    <Level Tag=\"") + tag + "\" Input=\"" + tag + ".txt\" Output=\"" + tag + ".sol.txt\"/>\n";
  }
  zt::WriteFile(dir + "/mpZorbel.cfg",
                "<?xml version=\"1.0\"?>\n<mpZorbel>\n  <Settings>\n    <Cluster ComputersCount=\"1\" ComputerID=\"0\"/>\n"
                "    <Generator MaxProgramSize=\"" + std::to_string(maxSize) + "\" " + limits + "/>\n"
                "    <Simulator MaximumDepth=\"" + std::to_string(depth) + "\"/>\n  </Settings>\n  <Levels>\n" +
                    levels + "  </Levels>\n</mpZorbel>\n");
}

// The program started in dir with arguments, standard output and error to
// files there, in a process group of its own (as a shell job would be).
struct CChild {
  pid_t pid = -1;
  std::string out, err;
};

// stdoutFd, when given, is the write end of a pipe whose read end closeFd
// the child must not hold, or the pipe would never lose its last reader.
// wrapper, when not empty, is a command that runs the program (timeout 600).
CChild Start(const std::string& dir, const std::vector<std::string>& args, int stdoutFd = -1, int closeFd = -1,
             const std::vector<std::string>& wrapper = {}) {
  CChild child;
  child.out = dir + "/.out." + std::to_string(std::rand());
  child.err = dir + "/.err." + std::to_string(std::rand());
  child.pid = fork();
  // A failed fork must never reach kill(): a pid of -1 signals every process.
  if (child.pid < 0) std::abort();
  if (child.pid == 0) {
    setpgid(0, 0);
    if (closeFd >= 0) close(closeFd);
    if (chdir(dir.c_str()) != 0) _exit(120);
    const int out = stdoutFd >= 0 ? stdoutFd : open(child.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(child.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    setenv("OMP_NUM_THREADS", "1", 1);
    std::vector<char*> argv;
    for (const std::string& word : wrapper) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(const_cast<char*>(zt::ProgramPath()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(121);
  }
  return child;
}

// Waits up to a minute for text in the child's standard output and for a
// file to exist; false if the child ended or the time ran out first.
bool WaitForOutput(const CChild& child, const std::string& text, const std::string& file) {
  for (int i = 0; i < 6000; ++i) {
    if (zt::ReadFile(child.out).find(text) != std::string::npos && zt::FileExists(file)) return true;
    siginfo_t info{};
    if (waitid(P_PID, child.pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The exit status, or 128 + the signal that killed it.
int Wait(const CChild& child) {
  int raw = 0;
  waitpid(child.pid, &raw, 0);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

zt::CRunResult RunArgs(const std::string& dir, const std::vector<std::string>& args) {
  const CChild child = Start(dir, args);
  zt::CRunResult result;
  result.status = Wait(child);
  result.out = zt::ReadFile(child.out);
  result.err = zt::ReadFile(child.err);
  std::remove(child.out.c_str());
  std::remove(child.err.c_str());
  return result;
}

std::vector<std::string> ResultLines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  const std::string masked = zt::MaskTimeStamps(out);
  while (at < masked.size()) {
    const std::size_t end = masked.find('\n', at);
    const std::string line = masked.substr(at, end - at);
    if (line.find("For level") != std::string::npos) lines.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// Every file of the folder but the configuration, the levels and the
// program's own output captures, with its content.
std::string Files(const std::string& dir) {
  std::string listing;
  const std::string command = "ls -A '" + dir + "' > '" + dir + "/.listing'";
  if (std::system(command.c_str()) != 0) return "?";
  const std::string names = zt::ReadFile(dir + "/.listing");
  std::remove((dir + "/.listing").c_str());
  std::size_t at = 0;
  while (at < names.size()) {
    const std::size_t end = names.find('\n', at);
    const std::string name = names.substr(at, end - at);
    at = end + 1;
    if (name.empty() || name[0] == '.' || name == "mpZorbel.cfg" || name == "mpZorbel.checkpoint") continue;
    bool level = false;
    for (const char* tag : kLevels) level = level || name == std::string(tag) + ".txt";
    if (!level) listing += "== " + name + "\n" + zt::ReadFile(dir + "/" + name);
  }
  return listing;
}

class LifecycleTest : public ::testing::Test {
 protected:
  // The uninterrupted run of the example up to maxSize, once per size.
  const zt::CRunResult& Reference(int maxSize) {
    static std::map<int, CReference> runs;
    auto found = runs.find(maxSize);
    if (found == runs.end()) {
      zt::CTempDir dir;
      WriteExample(dir.path(), maxSize);
      const auto start = std::chrono::steady_clock::now();
      CReference run;
      run.result = RunArgs(dir.path(), {});
      run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      run.files = Files(dir.path());
      found = runs.emplace(maxSize, run).first;
    }
    referenceFiles_ = found->second.files;
    referenceSeconds_ = found->second.seconds;
    return found->second.result;
  }
  struct CReference {
    zt::CRunResult result;
    std::string files;
    double seconds = 0;
  };
  std::string referenceFiles_;
  double referenceSeconds_ = 0;
  zt::CTempDir dir_;
};

// ---------------------------------------------------------------- command line

TEST_F(LifecycleTest, UsageErrorsEndWithStatusTwoAndTouchNothing) {
  WriteExample(dir_.path(), 9);
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"unknown option", {"--bogus"}},
      {"threads zero", {"-t", "0"}},
      {"threads not a number", {"--threads", "many"}},
      {"from-size below 7", {"--from-size", "6"}},
      {"resume with from-size", {"--resume", "--from-size", "9"}},
      {"unknown subcommand argument", {"stray"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const zt::CRunResult result = RunArgs(dir_.path(), c.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("mpZorbel: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("--help"), std::string::npos) << result.err;
  }
  EXPECT_EQ(Files(dir_.path()), "");
}

TEST_F(LifecycleTest, HelpAndVersionGoToStandardOutput) {
  zt::CRunResult result = RunArgs(dir_.path(), {"--help"});
  EXPECT_EQ(result.status, 0);
  for (const char* option : {"--config", "--threads", "--resume", "--keep-better", "--checkpoint", "--from-size"}) {
    EXPECT_NE(result.out.find(option), std::string::npos) << option;
  }
  result = RunArgs(dir_.path(), {"--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.rfind("mpZorbel ", 0), 0u) << result.out;
  EXPECT_EQ(result.err, "");
}

// With --config, relative Input and Output paths are taken from the
// configuration's folder, wherever the program is started.
TEST_F(LifecycleTest, ConfigElsewhereTakesItsPathsFromItsFolder) {
  mkdir(dir_.File("runs").c_str(), 0755);
  mkdir(dir_.File("runs/a").c_str(), 0755);
  WriteExample(dir_.File("runs/a"), 10);
  mkdir(dir_.File("elsewhere").c_str(), 0755);
  const zt::CRunResult result = RunArgs(dir_.File("elsewhere"), {"-c", "../runs/a/mpZorbel.cfg"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(zt::MaskTimeStamps(result.out), zt::MaskTimeStamps(Reference(10).out));
  EXPECT_EQ(Files(dir_.File("runs/a")), referenceFiles_);
  EXPECT_EQ(Files(dir_.File("elsewhere")), "");
  EXPECT_TRUE(zt::FileExists(dir_.File("runs/a/mpZorbel.checkpoint")));
}

// ---------------------------------------------------------------- stop and resume

// The "done" line of a checkpoint text; -1 without one.
std::int64_t DoneOf(const std::string& checkpoint) {
  const std::size_t at = checkpoint.find("\ndone ");
  return at == std::string::npos ? -1 : std::atoll(checkpoint.c_str() + at + 6);
}

// Candidates of the example's sizes before size.
std::int64_t ExampleCandidatesBefore(int size) {
  zt::ResetGlobals();
  g_Settings.computersCount = 1;
  g_Settings.maxProgramSize = size;
  g_Settings.maxParamASize = g_Settings.maxParamBSize = g_Settings.maxParamCSize = 8;
  g_Settings.maxParamDSize = 1;
  g_Settings.maximumDepth = 200;
  EXPECT_TRUE(BuildSubtreeCounts(g_Settings));
  const std::int64_t before = static_cast<std::int64_t>(CandidatesBeforeSize(g_Settings, size));
  zt::ResetGlobals();
  return before;
}

// How a stop reaches the program, as it does in practice. A request that
// arrives twice (GNU timeout signals the child and then its process group;
// a shell that loses its terminal forwards SIGHUP after the terminal's own)
// stops it once, cleanly: the search ends at its next candidate and the
// checkpoint is written. A different signal after the first, or SIGQUIT,
// ends it at once, and the last checkpoint written still resumes.
enum class EDelivery { kOnce, kRepeated, kTimeout, kThenAnother, kQuit };

// Sends the stop; the same signal is sent again and again until the
// program has ended, well within the few seconds that make it one request.
void Deliver(const CChild& child, EDelivery how, int signal) {
  switch (how) {
    case EDelivery::kOnce:
      kill(-child.pid, signal);
      break;
    case EDelivery::kRepeated:
      kill(child.pid, signal);
      for (int i = 0; i < 500; ++i) {
        kill(-child.pid, signal);
        siginfo_t info{};
        if (waitid(P_PID, child.pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      break;
    case EDelivery::kTimeout:
      // The wrapper passes it on as its own time limit would: to the
      // program, then to the whole group.
      kill(child.pid, signal);
      break;
    case EDelivery::kThenAnother:
      // Both arrive while the program is held, so both reach it.
      kill(child.pid, SIGSTOP);
      kill(child.pid, SIGHUP);
      kill(child.pid, signal);
      kill(child.pid, SIGCONT);
      break;
    case EDelivery::kQuit:
      kill(-child.pid, SIGQUIT);
      break;
  }
}

TEST_F(LifecycleTest, StopsEndCleanlyOrAtOnceAndResumeFinishesTheRun) {
  const zt::CRunResult& reference = Reference(13);
  const struct {
    const char* name;
    EDelivery how;
    int signal;
    int status;
    bool clean;  // stopped at a candidate with the checkpoint written
    const char* threads;  // several threads take the repeats at the same moment
  } cases[] = {
      {"SIGINT", EDelivery::kOnce, SIGINT, 130, true, "1"},
      {"SIGTERM to the program, then again and again to its group", EDelivery::kRepeated, SIGTERM, 143, true, "4"},
      {"SIGHUP from the terminal, then from the shell", EDelivery::kRepeated, SIGHUP, 129, true, "4"},
      {"SIGTERM through timeout", EDelivery::kTimeout, SIGTERM, 143, true, "4"},
      {"SIGHUP, then SIGTERM", EDelivery::kThenAnother, SIGTERM, 143, false, "1"},
      {"SIGQUIT", EDelivery::kQuit, SIGQUIT, 131, false, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zt::CTempDir dir;
    WriteExample(dir.path(), 13);
    const std::vector<std::string> wrapper =
        c.how == EDelivery::kTimeout ? std::vector<std::string>{"timeout", "600"} : std::vector<std::string>{};
    const CChild child = Start(dir.path(), {"--checkpoint-every", "0.05", "-t", c.threads}, -1, -1, wrapper);
    // The signal comes once the last size has begun and a checkpoint is on
    // disk, not after a fixed wait: a fast machine ends the whole run in
    // half a second.
    ASSERT_TRUE(WaitForOutput(child, "Testing 13", dir.File("mpZorbel.checkpoint"))) << zt::ReadFile(child.err);
    Deliver(child, c.how, c.signal);
    const int status = Wait(child);
    // Of two signals pending together, which one the kernel hands over
    // first is its choice; the other ends the run.
    if (c.how == EDelivery::kThenAnother) {
      EXPECT_TRUE(status == 128 + SIGHUP || status == c.status) << status;
    } else {
      EXPECT_EQ(status, c.status);
    }
    const std::string err = zt::ReadFile(child.err);
    EXPECT_NE(err.find("--resume"), std::string::npos) << err;
    EXPECT_EQ(err.find("stopped by signal") != std::string::npos, c.clean) << err;
    EXPECT_EQ(err.find("ended at once by signal " + std::to_string(status - 128)) != std::string::npos, !c.clean)
        << err;
    const std::string checkpoint = zt::ReadFile(dir.File("mpZorbel.checkpoint"));
    EXPECT_NE(checkpoint.find("finished 0"), std::string::npos) << checkpoint;
    EXPECT_EQ(zt::ReadFile(child.out).find("Done!"), std::string::npos);

    const zt::CRunResult resumed = RunArgs(dir.path(), {"--resume"});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(Files(dir.path()), referenceFiles_);
    // On one thread, the lines of the two runs together are the lines of
    // the one; a run ended at once may have announced a program whose file
    // it did not write, which the resumed run finds and announces again.
    if (std::string(c.threads) != "1") continue;
    std::vector<std::string> lines = ResultLines(zt::ReadFile(child.out));
    for (const std::string& line : ResultLines(resumed.out)) {
      if (c.clean || std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
    }
    EXPECT_EQ(lines, ResultLines(reference.out));
    // After a clean stop the console of the two runs is that of the one,
    // banners included: the resumed run goes on inside size 13 without its
    // banner, unless no candidate of it was done yet.
    if (!c.clean) continue;
    const std::string stopped = zt::MaskTimeStamps(zt::ReadFile(child.out));
    const std::string banner = "-------------------------------------------------------------------------------------------------\n"
                               "TT:TT:TT | Testing 13 byte programs.\n";
    const bool inside = DoneOf(checkpoint) > ExampleCandidatesBefore(13);
    EXPECT_EQ(stopped + zt::MaskTimeStamps(resumed.out),
              inside ? zt::MaskTimeStamps(reference.out)
                     : zt::Replaced(zt::MaskTimeStamps(reference.out), banner, banner + banner));
  }
}

// The reader of our standard output goes away (mpZorbel | head): the run
// stops as after SIGINT instead of dying silently, and says so.
TEST_F(LifecycleTest, ABrokenPipeStopsTheRunCleanly) {
  WriteExample(dir_.path(), 13);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const CChild child = Start(dir_.path(), {}, pipeFds[1], pipeFds[0]);
  close(pipeFds[1]);
  char first[64];
  ASSERT_GT(read(pipeFds[0], first, sizeof first), 0);
  close(pipeFds[0]);
  EXPECT_EQ(Wait(child), 128 + SIGPIPE);
  EXPECT_NE(zt::ReadFile(child.err).find("stopped by signal"), std::string::npos);
  EXPECT_TRUE(zt::FileExists(dir_.File("mpZorbel.checkpoint")));
}

// The property a run of days rests on: killed with SIGKILL at random moments
// and resumed until it ends, a run leaves exactly the files of a run that was
// never stopped, and its result lines, each printed once, are that run's.
TEST_F(LifecycleTest, KilledAtRandomAndResumedEndsWithTheFilesOfOneRun) {
  const zt::CRunResult& reference = Reference(13);
  // The later moments are drawn from the first half of an uninterrupted
  // run's time, at most 500 ms in. The first comes within lo of the first
  // checkpoint: the reference, timed once under another load, can make the
  // longest delay outlast a fast machine's whole run (no kill at all).
  const int whole = static_cast<int>(referenceSeconds_ * 1000);
  const int lo = std::min(100, std::max(10, whole / 20)), hi = std::max(lo, std::min(500, whole / 2));
  std::uniform_int_distribution<int> first(0, lo), later(lo, hi);
  std::mt19937 random(20261222);
  for (int trial = 0; trial < 3; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    zt::CTempDir dir;
    WriteExample(dir.path(), 13);
    std::vector<std::string> lines;
    std::set<std::string> seen;
    int status = -1;
    int kills = 0;
    // Six runs killed at random moments (or ending first), then one left
    // to finish: slow builds, such as the sanitizers', still get there.
    for (int run = 0; status != 0 && run < 7; ++run) {
      // A kill before the search began (a slow start under load) leaves no
      // checkpoint: the run starts again, as its user would start it.
      const std::vector<std::string> args =
          !zt::FileExists(dir.File("mpZorbel.checkpoint"))
              ? std::vector<std::string>{"--checkpoint-every", "0.02"}
              : std::vector<std::string>{"--resume", "--checkpoint-every", "0.02"};
      const CChild child = Start(dir.path(), args);
      if (run < 6) {
        // The first run is killed once it has a checkpoint to go on from:
        // on a loaded machine its start alone can take the longest delay.
        if (run == 0) WaitForOutput(child, "", dir.File("mpZorbel.checkpoint"));
        std::this_thread::sleep_for(std::chrono::milliseconds(run == 0 ? first(random) : later(random)));
        kill(child.pid, SIGKILL);
      }
      status = Wait(child);
      ASSERT_TRUE(status == 0 || status == 128 + SIGKILL) << status << " " << zt::ReadFile(child.err);
      if (status == 128 + SIGKILL) ++kills;
      // A kill between a result line and its file makes the next run find
      // that program again; the line is the same, and counted once.
      for (const std::string& line : ResultLines(zt::ReadFile(child.out))) {
        if (seen.insert(line).second) lines.push_back(line);
      }
    }
    ASSERT_EQ(status, 0);
    EXPECT_GT(kills, 0);
    EXPECT_EQ(Files(dir.path()), referenceFiles_);
    EXPECT_EQ(lines, ResultLines(reference.out));
  }
}

// Every run leaves its checkpoint, one without options included, and a
// finished run goes on with a larger MaxProgramSize: --resume starts at the
// next size and prints what a run straight to the larger size prints from
// there, the banners of sizes without any candidate included.
TEST_F(LifecycleTest, AFinishedRunIsExtendedByRaisingTheSize) {
  const struct {
    const char* name;
    const char* limits;
    int first, last;
  } cases[] = {
      {"the example, to 11 then to 13", kExampleLimits, 11, 13},
      {"no candidates past size 7", "MaxParamASize=\"1\" MaxParamBSize=\"2\" MaxParamCSize=\"0\" MaxParamDSize=\"0\"",
       7, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zt::CTempDir direct, extended;
    WriteExample(direct.path(), c.last, 200, c.limits);
    const zt::CRunResult whole = RunArgs(direct.path(), {});
    ASSERT_EQ(whole.status, 0) << whole.err;
    WriteExample(extended.path(), c.first, 200, c.limits);
    ASSERT_EQ(RunArgs(extended.path(), {}).status, 0);
    const std::string checkpoint = zt::ReadFile(extended.File("mpZorbel.checkpoint"));
    EXPECT_NE(checkpoint.find("\nsize " + std::to_string(c.first + 1) + "\n"), std::string::npos) << checkpoint;
    EXPECT_NE(checkpoint.find("\nfinished 1\n"), std::string::npos) << checkpoint;
    WriteExample(extended.path(), c.last, 200, c.limits);
    const zt::CRunResult resumed = RunArgs(extended.path(), {"--resume"});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    // The direct run's standard output from the first new size's banner on.
    const std::string out = zt::MaskTimeStamps(whole.out);
    char banner[32];
    std::snprintf(banner, sizeof banner, "Testing %2d byte", c.first + 1);
    const std::size_t at = out.find(banner);
    ASSERT_NE(at, std::string::npos) << out;
    const std::size_t line = out.rfind('\n', out.rfind("-----", at)) + 1;
    EXPECT_EQ(zt::MaskTimeStamps(resumed.out), out.substr(line));
    EXPECT_EQ(Files(extended.path()), Files(direct.path()));
  }
}

// A run of no options killed in its first moments, long before its first
// interval: its checkpoint was written when its search began, and --resume
// finishes it.
TEST_F(LifecycleTest, APlainRunKilledAtOnceIsResumed) {
  Reference(13);
  WriteExample(dir_.path(), 13);
  const CChild child = Start(dir_.path(), {});
  ASSERT_TRUE(WaitForOutput(child, "Testing  7", dir_.File("mpZorbel.checkpoint"))) << zt::ReadFile(child.err);
  kill(child.pid, SIGKILL);
  const int status = Wait(child);
  EXPECT_TRUE(status == 128 + SIGKILL || status == 0) << status;
  const zt::CRunResult resumed = RunArgs(dir_.path(), {"--resume"});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(Files(dir_.path()), referenceFiles_);
}

// A run without --resume over a stopped run's checkpoint would replace it:
// a forgotten --resume would cost the stopped run its place. It is refused
// and touches nothing, and --resume then ends with the files of a run
// never stopped. Saying where to start goes on as before.
TEST_F(LifecycleTest, AForgottenResumeIsRefusedAndCostsNothing) {
  Reference(13);
  WriteExample(dir_.path(), 13);
  const std::string path = dir_.File("mpZorbel.checkpoint");
  const CChild child = Start(dir_.path(), {"--checkpoint-every", "0.05"});
  ASSERT_TRUE(WaitForOutput(child, "Testing 13", path)) << zt::ReadFile(child.err);
  kill(child.pid, SIGINT);
  ASSERT_EQ(Wait(child), 130);
  std::remove(child.out.c_str());
  std::remove(child.err.c_str());
  const std::string checkpoint = zt::ReadFile(path), files = Files(dir_.path());
  const std::int64_t done = DoneOf(checkpoint);
  const std::size_t at = checkpoint.find("\nsize ");
  const std::string size = checkpoint.substr(at + 6, checkpoint.find('\n', at + 1) - at - 6);

  const zt::CRunResult again = RunArgs(dir_.path(), {});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, "mpZorbel: the checkpoint 'mpZorbel.checkpoint' holds a stopped run of this search (every "
                       "candidate up to " + std::to_string(done) + " done, in size " + size + "), which a run "
                       "without --resume would replace: go on with --resume; to start the search anew, move the "
                       "checkpoint away first\n");
  EXPECT_EQ(zt::ReadFile(path), checkpoint);
  EXPECT_EQ(Files(dir_.path()), files);

  const zt::CRunResult resumed = RunArgs(dir_.path(), {"--resume"});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(Files(dir_.path()), referenceFiles_);
  // A finished run's checkpoint stands in no one's way; nor does a stopped
  // one where the command line says where to start.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--keep-better"}, std::vector<std::string>{"--from-size", "12", "--keep-better"}}) {
    SCOPED_TRACE(args.front());
    const CChild restarted = Start(dir_.path(), {"--checkpoint-every", "0.05"});
    ASSERT_TRUE(WaitForOutput(restarted, "Testing 12", path)) << zt::ReadFile(restarted.err);
    kill(restarted.pid, SIGINT);
    ASSERT_EQ(Wait(restarted), 130);
    const zt::CRunResult started = RunArgs(dir_.path(), args);
    EXPECT_EQ(started.status, 0) << started.err;
    EXPECT_EQ(started.err.find("holds a stopped run"), std::string::npos) << started.err;
  }
}

// A checkpoint that cannot be written (here its temporary name is taken by
// a folder, as a full disk would refuse it): the stop line claims no
// checkpoint it could not write but says what is on disk, and the way it
// names goes on to the files of a run never stopped.
TEST_F(LifecycleTest, AFailedCheckpointWriteIsNotClaimed) {
  Reference(13);
  char host[64] = "host";
  gethostname(host, sizeof host - 1);
  host[sizeof host - 1] = '\0';
  const struct {
    const char* name;
    bool keepEarlier;
    const char* says;
    std::vector<std::string> goOn;
  } cases[] = {
      {"an earlier checkpoint on disk", true, "'mpZorbel.checkpoint' still holds an earlier one, which goes on at size ",
       {"--resume"}},
      {"none on disk", false, "there is none to resume from at 'mpZorbel.checkpoint'", {"--from-size", "13", "--keep-better"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zt::CTempDir dir;
    WriteExample(dir.path(), 13);
    const CChild child = Start(dir.path(), {"--checkpoint-every", "0.05"});
    ASSERT_TRUE(WaitForOutput(child, "Testing 13", dir.File("mpZorbel.checkpoint"))) << zt::ReadFile(child.err);
    const std::string blocker = dir.File("mpZorbel.checkpoint.tmp." + std::string(host) + "." + std::to_string(child.pid));
    // The name is free but for the moments in which a checkpoint is written.
    int made = -1;
    for (int i = 0; i < 1000 && made != 0; ++i) {
      made = mkdir(blocker.c_str(), 0755);
      if (made != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(made, 0) << std::strerror(errno);
    zt::WriteFile(blocker + "/in the way", "");
    if (!c.keepEarlier) std::remove(dir.File("mpZorbel.checkpoint").c_str());
    kill(child.pid, SIGTERM);
    EXPECT_EQ(Wait(child), 128 + SIGTERM);
    const std::string err = zt::ReadFile(child.err);
    EXPECT_NE(err.find("cannot write the checkpoint 'mpZorbel.checkpoint'"), std::string::npos) << err;
    EXPECT_EQ(err.find("the checkpoint is in"), std::string::npos) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    std::remove((blocker + "/in the way").c_str());
    rmdir(blocker.c_str());
    const zt::CRunResult resumed = RunArgs(dir.path(), c.goOn);
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(Files(dir.path()), referenceFiles_);
  }
}

TEST_F(LifecycleTest, ACheckpointOfAnotherSearchOrNoneIsRefused) {
  WriteExample(dir_.path(), 9);
  zt::CRunResult result = RunArgs(dir_.path(), {"--resume"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("there is no checkpoint 'mpZorbel.checkpoint'"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("--from-size N --keep-better"), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");

  ASSERT_EQ(RunArgs(dir_.path(), {"--checkpoint-every", "100"}).status, 0);
  const std::string before = Files(dir_.path());
  WriteExample(dir_.path(), 9, 150);
  result = RunArgs(dir_.path(), {"--resume"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("MaximumDepth is 150 here but 200 in the checkpoint"), std::string::npos) << result.err;
  EXPECT_EQ(Files(dir_.path()), before);

  // Damaged, edited, or edited with its checksum made to fit but at a place
  // no run reaches ("done" beyond its own size would skip the search).
  WriteExample(dir_.path(), 9);
  const std::string good = zt::ReadFile(dir_.File("mpZorbel.checkpoint"));
  const std::string done = good.substr(good.find("\ndone ") + 1, good.find('\n', good.find("\ndone ") + 1) -
                                                                     good.find("\ndone "));
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } damaged[] = {
      {"cut short", good.substr(0, 60), "is unreadable: no 'computers' line (the file is cut short or was edited)"},
      {"edited", zt::Replaced(good, done, "done 1\n"), "the checkpoint was edited or damaged"},
      {"done beyond its size", zt::ResignedCheckpoint(zt::Replaced(good, done, "done 100000000\n")),
       "its place in the search is impossible (done 100000000 lies beyond"},
  };
  for (const auto& c : damaged) {
    SCOPED_TRACE(c.name);
    zt::WriteFile(dir_.File("other.checkpoint"), c.text);
    result = RunArgs(dir_.path(), {"--resume", "--checkpoint", "other.checkpoint"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("other.checkpoint"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(zt::ReadFile(dir_.File("other.checkpoint")), c.text);
  }
  std::remove(dir_.File("other.checkpoint").c_str());
  EXPECT_EQ(Files(dir_.path()), before);
}

// The files do not depend on the thread count: among programs of equal rank
// the one enumerated first holds a level's file, whichever thread found it.
TEST_F(LifecycleTest, FilesAreThoseOfOneThreadOnAnyNumberOfThreads) {
  Reference(12);
  const std::string files = referenceFiles_;
  for (const char* threads : {"2", "4", "15"}) {
    SCOPED_TRACE(std::string(threads) + " threads");
    zt::CTempDir dir;
    WriteExample(dir.path(), 12);
    ASSERT_EQ(RunArgs(dir.path(), {"-t", threads, "--checkpoint-every", "100"}).status, 0);
    EXPECT_EQ(Files(dir.path()), files);
  }
}

// A best read back by --resume takes part in the tie rule as the program
// would had the search found it: one of equal score enumerated before it,
// after the checkpoint's point, takes its file, as in a run never stopped.
// (With threads, a file can be written before the point reaches lower
// ordinals.) Here both programs of size 7 solve the level "free".
TEST_F(LifecycleTest, AResumedTieGoesToTheProgramEnumeratedFirst) {
  WriteExample(dir_.path(), 7);
  ASSERT_EQ(RunArgs(dir_.path(), {"--checkpoint-every", "100"}).status, 0);
  const std::string files = Files(dir_.path());
  const std::string first = "p(X):Xp(Xs)", second = "p(X):Xp(sX)";
  std::string solution = zt::ReadFile(dir_.File("free.sol.txt"));
  ASSERT_EQ(solution.find("642\n" + first), 0u) << solution;
  solution.replace(4, first.size(), second);
  zt::WriteFile(dir_.File("free.sol.txt"), solution);
  // The checkpoint of a run stopped before its first candidate.
  std::string checkpoint = zt::ReadFile(dir_.File("mpZorbel.checkpoint"));
  for (const auto& edit : {std::pair<std::string, std::string>{"\nsize 8\n", "\nsize 7\n"},
                           {"\ndone 2\n", "\ndone 0\n"}, {"\nfinished 1\n", "\nfinished 0\n"}}) {
    const std::size_t at = checkpoint.find(edit.first);
    ASSERT_NE(at, std::string::npos) << edit.first << " in " << checkpoint;
    checkpoint.replace(at, edit.first.size(), edit.second);
  }
  // No size is done yet then.
  checkpoint.erase(checkpoint.find("sized 7 "));
  zt::WriteFile(dir_.File("mpZorbel.checkpoint"), zt::ResignedCheckpoint(checkpoint));

  const zt::CRunResult resumed = RunArgs(dir_.path(), {"--resume"});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(ResultLines(resumed.out).empty()) << resumed.out;  // nothing improved
  EXPECT_EQ(Files(dir_.path()), files);
}

// ---------------------------------------------------------------- existing files

// A run with smaller limits after a better one: with --keep-better nothing
// is replaced; without it, the better file is kept as .prev before the
// first worse replacement, and said so.
TEST_F(LifecycleTest, BetterExistingFilesAreNeverLost) {
  Reference(13);
  const std::string better = referenceFiles_;
  WriteExample(dir_.path(), 13);
  ASSERT_EQ(RunArgs(dir_.path(), {}).status, 0);
  ASSERT_EQ(Files(dir_.path()), better);

  WriteExample(dir_.path(), 10);
  zt::CRunResult result = RunArgs(dir_.path(), {"--keep-better"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(ResultLines(result.out).empty()) << result.out;
  EXPECT_EQ(Files(dir_.path()), better);

  const std::string rooms = zt::ReadFile(dir_.File("rooms.sol.txt"));
  result = RunArgs(dir_.path(), {});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.err.find("rooms.sol.txt.prev"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("--keep-better"), std::string::npos) << result.err;
  EXPECT_EQ(zt::ReadFile(dir_.File("rooms.sol.txt.prev")), rooms);

  // A file at an Output that is no solution of its level is never a best score.
  zt::WriteFile(dir_.File("free.sol.txt"), "999\np(X):Xp(Xs)\t(7 bytes)\np()\n");
  result = RunArgs(dir_.path(), {"--keep-better"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("free.sol.txt"), std::string::npos) << result.err;
}

// A kill between writing a temporary solution file and renaming it leaves
// the temporary file; the next run verifies it and keeps it when better.
TEST_F(LifecycleTest, AnnouncedProgramsLeftInTemporaryFilesAreRecovered) {
  Reference(10);
  WriteExample(dir_.path(), 10);
  ASSERT_EQ(RunArgs(dir_.path(), {}).status, 0);
  const std::string stairs = zt::ReadFile(dir_.File("stairs.sol.txt"));
  char host[64] = "host";
  gethostname(host, sizeof host - 1);
  host[sizeof host - 1] = '\0';
  // A process id that is surely gone: a child that has been waited for.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string leftover = dir_.File("stairs.sol.txt.tmp." + std::string(host) + "." + std::to_string(gone));
  ASSERT_EQ(std::rename(dir_.File("stairs.sol.txt").c_str(), leftover.c_str()), 0);
  zt::WriteFile(dir_.File("stairs.sol.txt"), stairs.substr(0, 0) + "1\np(X):Xp(Xs)\t(7 bytes)\np()\n\n" +
                                                 stairs.substr(stairs.find("\n\n") + 2));
  const std::string junk = dir_.File("field.sol.txt.tmp." + std::string(host) + "." + std::to_string(gone));
  zt::WriteFile(junk, "half a fi");

  const zt::CRunResult result = RunArgs(dir_.path(), {"--keep-better", "--from-size", "9"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(zt::ReadFile(dir_.File("stairs.sol.txt")), stairs);
  EXPECT_FALSE(zt::FileExists(leftover));
  EXPECT_FALSE(zt::FileExists(junk));
  EXPECT_NE(result.err.find("stairs.sol.txt.tmp."), std::string::npos) << result.err;
}

}  // namespace
