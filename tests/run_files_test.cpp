// The files a run writes, through the real program: a run never writes over
// a file it reads or another file it writes, never puts a regular file in
// the place of a device, FIFO, folder or link, never replaces what is no
// solution file, refuses Outputs it cannot write, and runs alone over its
// files. Every refused run leaves every file as it was, byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/output_paths.h"
#include "core/files.h"
#include "commands/run_lock.h"
#include "test_support.h"

namespace {

const char* const kLevels[] = {"field", "corridor", "rooms"};

// Three example levels with programs up to maxSize commands, under dir.
std::string ExampleConfig(int maxSize, const std::string& outputPrefix = "") {
  std::string levels;
  for (const char* tag : kLevels) {
    levels += std::string("<Level Tag=\"") + tag + "\" Input=\"" + tag + ".txt\" Output=\"" + outputPrefix + tag +
              ".sol.txt\"/>\n";
  }
  return "<mpZorbel><Settings><Cluster ComputersCount=\"1\" ComputerID=\"0\"/>\n"
         "<Generator MaxProgramSize=\"" + std::to_string(maxSize) +
         "\" MaxParamASize=\"8\" MaxParamBSize=\"8\" MaxParamCSize=\"8\" MaxParamDSize=\"1\"/>\n"
         "<Simulator MaximumDepth=\"200\"/></Settings><Levels>\n" + levels + "</Levels></mpZorbel>\n";
}

void WriteExample(const std::string& dir, int maxSize) {
  for (const char* tag : kLevels) {
    zt::WriteFile(dir + "/" + tag + ".txt", zt::ReadFile(std::string(ZORBEL_EXAMPLES_DIR "/") + tag + ".txt"));
  }
  zt::WriteFile(dir + "/mpZorbel.cfg", ExampleConfig(maxSize));
}

// Every entry under dir (recursively, hidden ones too) with its kind and,
// for regular files, its content: what a refused run must leave as it was.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  for (const std::string& name : zt::Listing(dir)) {
    const std::string path = dir + "/" + name;
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      entries[name] = "folder";
      for (const auto& inner : Snapshot(path)) entries[name + "/" + inner.first] = inner.second;
    } else if (S_ISREG(status.st_mode)) {
      entries[name] = "file:" + zt::ReadFile(path);
    } else if (S_ISLNK(status.st_mode)) {
      char target[4096];
      const ssize_t length = readlink(path.c_str(), target, sizeof target);
      entries[name] = "link:" + std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0);
    } else {
      entries[name] = "special:" + std::to_string(status.st_mode) + ":" + std::to_string(status.st_rdev);
    }
  }
  return entries;
}

class RunFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteExample(dir_.path(), 9);
    // Solution files of an earlier run, for the cases that name them.
    ASSERT_EQ(zt::RunProgram(dir_.path()).status, 0);
    ASSERT_TRUE(zt::FileExists(dir_.File("field.sol.txt")));
    std::remove(dir_.File("mpZorbel.checkpoint").c_str());
  }

  // Runs with args; expects the refusal with exactly message on standard
  // error, nothing on standard output, and every file as it was.
  void ExpectRefused(const std::vector<std::string>& args, const std::string& message) {
    const auto before = Snapshot(dir_.path());
    const zt::CRunResult result = zt::RunProgramWith(dir_.path(), args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "mpZorbel: " + message + "\n");
    EXPECT_EQ(Snapshot(dir_.path()), before);
  }

  std::string Abs(const std::string& name) const { return dir_.File(name); }

  zt::CTempDir dir_;
};

TEST_F(RunFilesTest, WrittenPathsThatAreOtherFilesOfTheRunAreRefused) {
  ASSERT_EQ(mkdir(dir_.File("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink(dir_.path().c_str(), dir_.File("here").c_str()), 0);
  const std::string wouldBe = "; it would be overwritten";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--checkpoint", "mpZorbel.cfg"},
       "--checkpoint 'mpZorbel.cfg' is the configuration file (" + Abs("mpZorbel.cfg") + ")" + wouldBe},
      {{"--stats-json", "field.txt"},
       "--stats-json 'field.txt' is the Input of level 'field' (" + Abs("field.txt") + ")" + wouldBe},
      {{"--stats-json", "sub/../rooms.txt"},
       "--stats-json 'sub/../rooms.txt' is the Input of level 'rooms' (" + Abs("rooms.txt") + ")" + wouldBe},
      {{"--checkpoint", "field.sol.txt"},
       "--checkpoint 'field.sol.txt' is the Output of level 'field' (" + Abs("field.sol.txt") + ")" + wouldBe},
      // Through a linked folder: the same folder, so the same file to be.
      {{"--checkpoint", "here/corridor.sol.txt"},
       "--checkpoint 'here/corridor.sol.txt' is the Output of level 'corridor' (" + Abs("corridor.sol.txt") + ")" +
           wouldBe},
      {{"--journal", "field.sol.txt"},
       "--journal 'field.sol.txt' is the Output of level 'field' (" + Abs("field.sol.txt") + ")" + wouldBe},
      {{"--journal", "j", "--stats-json", "j"}, "--journal 'j' is --stats-json 'j' (" + Abs("j") + ")" + wouldBe},
      {{"--journal", "mpZorbel.checkpoint"},
       "--journal 'mpZorbel.checkpoint' is the checkpoint 'mpZorbel.checkpoint' (" + Abs("mpZorbel.checkpoint") +
           ")" + wouldBe},
      // Where a better earlier solution file is kept before it is replaced.
      {{"--stats-json", "rooms.sol.txt.prev"},
       "--stats-json 'rooms.sol.txt.prev' (" + Abs("rooms.sol.txt.prev") +
           ") is where the Output of level 'rooms' keeps an earlier solution file before replacing it; the two "
           "would overwrite each other"},
      {{"--checkpoint", "field.sol.txt.prev.3"},
       "--checkpoint 'field.sol.txt.prev.3' (" + Abs("field.sol.txt.prev.3") +
           ") is where the Output of level 'field' keeps an earlier solution file before replacing it; the two "
           "would overwrite each other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    ExpectRefused(c.args, c.message);
  }
}

TEST_F(RunFilesTest, FilesReplacedByRenameMustBeRegularFilesOrAbsent) {
  ASSERT_EQ(mkfifo(dir_.File("fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(dir_.File("folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink("corridor.sol.txt", dir_.File("link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", dir_.File("dangling").c_str()), 0);
  const std::string renamed = "the file is replaced by rename, which would put a regular file in its place";
  const std::string linked =
      "is a symbolic link; the file is replaced by rename, which would replace the link and not its target: give "
      "the target's path";
  struct CCase {
    std::vector<std::string> args;
    std::string message;
  };
  std::vector<CCase> cases = {
      {{"--checkpoint", "fifo"}, "--checkpoint 'fifo' is a FIFO, not a regular file; " + renamed},
      {{"--stats-json", "folder"}, "--stats-json 'folder' is a folder, not a regular file; " + renamed},
      {{"--stats-json", "link"}, "--stats-json 'link' " + linked},
      {{"--checkpoint", "dangling"}, "--checkpoint 'dangling' " + linked},
  };
  // A device node of the test's own: a real one must never be at stake.
  if (mknod(dir_.File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    cases.push_back({{"--stats-json", "null"}, "--stats-json 'null' is a device, not a regular file; " + renamed});
    cases.push_back({{"--checkpoint", "null"}, "--checkpoint 'null' is a device, not a regular file; " + renamed});
  } else if (geteuid() != 0) {
    cases.push_back(
        {{"--stats-json", "/dev/null"}, "--stats-json '/dev/null' is a device, not a regular file; " + renamed});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    ExpectRefused(c.args, c.message);
  }
  // The same for an Output.
  zt::WriteFile(dir_.File("mpZorbel.cfg"), ExampleConfig(9, "link-"));
  ASSERT_EQ(symlink("field.sol.txt", dir_.File("link-field.sol.txt").c_str()), 0);
  ExpectRefused({}, "the Output of level 'field' " + linked);
}

TEST_F(RunFilesTest, OutputsThatCannotTakeTheirFilesAreRefused) {
  zt::WriteFile(dir_.File("notes.txt"), "my notes\n");
  zt::WriteFile(dir_.File("plain"), "");
  const std::string config = zt::ReadFile(dir_.File("mpZorbel.cfg"));
  auto withRoomsOutput = [&](const std::string& output) {
    std::string text = config;
    const std::string from = "Output=\"rooms.sol.txt\"";
    text.replace(text.find(from), from.size(), "Output=\"" + output + "\"");
    zt::WriteFile(dir_.File("mpZorbel.cfg"), text);
  };
  const struct {
    std::string output;
    std::string message;
  } cases[] = {
      {"notes.txt",
       "level rooms: 'notes.txt' is not a solution file (line 1: the score holds 'm'; it must be a decimal "
       "integer), and the run would replace it; move it away, or name another Output"},
      {"mpZorbel.cfg.bak", ""},  // replaced below by a copy of the configuration
      {"missing/rooms.sol.txt",
       "the Output of level 'rooms', 'missing/rooms.sol.txt', cannot be written: its folder 'missing' does not "
       "exist"},
      {"plain/rooms.sol.txt",
       "the Output of level 'rooms', 'plain/rooms.sol.txt', cannot be written: its folder 'plain' does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    withRoomsOutput(c.output);
    if (c.message.empty()) {
      zt::WriteFile(dir_.File(c.output), config);
      const zt::CRunResult result = zt::RunProgramWith(dir_.path(), {});
      EXPECT_EQ(result.status, 1);
      EXPECT_NE(result.err.find("level rooms: 'mpZorbel.cfg.bak' is not a solution file ("), std::string::npos)
          << result.err;
      EXPECT_EQ(zt::ReadFile(dir_.File(c.output)), config);
      continue;
    }
    ExpectRefused({}, c.message);
  }
  // A folder that takes no new file: /sys as anyone, else one made read-only.
  struct stat status;
  if (stat("/sys", &status) == 0) {
    withRoomsOutput("/sys/rooms.sol.txt");
    ExpectRefused({}, "the Output of level 'rooms', '/sys/rooms.sol.txt', cannot be written: its folder '/sys' "
                      "takes no new file: Permission denied");
  }
  // An empty file, or a solution file of another level, is replaced.
  zt::WriteFile(dir_.File("empty.sol.txt"), "");
  withRoomsOutput("empty.sol.txt");
  const zt::CRunResult result = zt::RunProgramWith(dir_.path(), {});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(zt::ReadFile(dir_.File("empty.sol.txt")), zt::ReadFile(dir_.File("rooms.sol.txt")));
}

// Under a limit of address space, threads whose stacks do not fit, or
// workers whose streams do not, end the run before it starts with a word of
// what was asked for and what to lower, and every file stays as it was.
TEST_F(RunFilesTest, ThreadsOrMemoryThatCannotBeHadEndTheRunBeforeItStarts) {
  if (zt::kSanitized) GTEST_SKIP() << "the sanitizers reserve far more address space than any limit here";
  const std::string config = zt::ReadFile(dir_.File("mpZorbel.cfg"));
  std::string deep = config;
  deep.replace(deep.find("MaximumDepth=\"200\""), 18, "MaximumDepth=\"300000\"");
  const struct {
    const char* name;
    std::string config;
    int threads;
    std::string start;  // of the message
    std::string more;   // in it
  } cases[] = {
      {"67 stacks of 8 MiB in 300 MB", config, 64,
       "mpZorbel: cannot start the search on 64 threads: the system refused thread ",
       "each thread reserves 8 MiB of address space for its stack (536 MiB for all), and this process may use at "
       "most 293 MiB of address space (ulimit -v); lower --threads (or OMP_NUM_THREADS) or the stack size (ulimit "
       "-s, OMP_STACKSIZE), or raise the limit\n"},
      {"workers of 244 MiB in 300 MB", deep, 4,
       "mpZorbel: not enough memory for the search: each of the 4 threads asks for about ",
       " MiB for its search worker ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zt::WriteFile(dir_.File("mpZorbel.cfg"), c.config);
    const auto before = Snapshot(dir_.path());
    const zt::CRunResult result = zt::RunShell(
        dir_.path(), "ulimit -s 8192 && ulimit -v 300000 && OMP_NUM_THREADS=" + std::to_string(c.threads) +
                         " exec " + zt::ShellWord(zt::ProgramPath()));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind(c.start, 0), 0u) << result.err;
    EXPECT_NE(result.err.find(c.more), std::string::npos) << result.err;
    EXPECT_EQ(Snapshot(dir_.path()), before);
  }
}

// The program started in dir on one thread, its output thrown away.
struct CChild {
  pid_t pid = -1;
};

CChild Start(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> words = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\" >/dev/null 2>&1", dir,
                                    zt::ProgramPath()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  std::string threads = "OMP_NUM_THREADS=1";
  char* env[] = {&threads[0], nullptr};
  CChild child;
  if (posix_spawn(&child.pid, argv[0], nullptr, nullptr, argv.data(), env) != 0) child.pid = -1;
  return child;
}

int Wait(const CChild& child) {
  int raw = 0;
  waitpid(child.pid, &raw, 0);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Waits up to a minute for the run to hold the lock of path.
bool WaitForLock(const CChild& child, const std::string& path) {
  for (int i = 0; i < 6000; ++i) {
    CRunLockHolder holder;
    if (FindRunLockHolder(path, &holder) && holder.pid == child.pid) return true;
    siginfo_t info{};
    if (waitid(P_PID, child.pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The snapshot without what a running example run writes meanwhile.
std::map<std::string, std::string> WithoutRunningFiles(std::map<std::string, std::string> entries) {
  for (auto it = entries.begin(); it != entries.end();) {
    const std::string& name = it->first;
    // The checkpoint, and its temporary file while it is replaced.
    const bool running = name.find(".sol.txt") != std::string::npos || name.rfind("mpZorbel.checkpoint", 0) == 0;
    it = running ? entries.erase(it) : std::next(it);
  }
  return entries;
}

class RunLockTest : public ::testing::Test {
 protected:
  zt::CTempDir dir_;
};

// A run holds its configuration, Outputs and checkpoint; a second run that
// names any of them is refused and names the holder, one that shares only
// the folder runs; a killed holder blocks nothing; the last run to leave
// removes the lock file.
TEST_F(RunLockTest, ASecondRunOverTheSameFilesIsRefused) {
  WriteExample(dir_.path(), 40);  // runs until it is stopped
  ASSERT_EQ(mkdir(dir_.File("other").c_str(), 0755), 0);
  for (const char* tag : kLevels) {
    zt::WriteFile(dir_.File(std::string("other/") + tag + ".txt"), zt::ReadFile(dir_.File(std::string(tag) + ".txt")));
  }
  CChild first = Start(dir_.path(), {"-q"});
  ASSERT_TRUE(WaitForLock(first, dir_.File("mpZorbel.cfg")));
  const std::string holder = "process " + std::to_string(first.pid) + " on host '" + HostName() + "' (started ";
  const std::string lose =
      "; two runs that write the same files lose results: wait for it to end, or stop it\n";

  // Another configuration beside it with one Output the same, one elsewhere
  // naming an Output by another path, one sharing the checkpoint.
  std::string shared = ExampleConfig(9, "mine-");
  shared.replace(shared.find("mine-rooms"), 10, "rooms");
  zt::WriteFile(dir_.File("shared.cfg"), shared);
  zt::WriteFile(dir_.File("other/mpZorbel.cfg"), ExampleConfig(9, "../"));
  zt::WriteFile(dir_.File("other/own.cfg"), ExampleConfig(9));
  const struct {
    std::string name;
    std::vector<std::string> args;
    std::string folder;
    std::string message;  // after "mpZorbel: "
  } cases[] = {
      {"the same configuration", {}, "", "the configuration file ('mpZorbel.cfg') is in use by "},
      {"the same configuration by another path", {"-c", "../mpZorbel.cfg"}, "other",
       "the configuration file ('../mpZorbel.cfg') is in use by "},
      {"one Output the same", {"-c", "shared.cfg"}, "", "the Output of level 'rooms' ('rooms.sol.txt') is in use by "},
      {"the Outputs by another path", {}, "other", "the Output of level 'field' ('../field.sol.txt') is in use by "},
      {"the checkpoint", {"-c", "own.cfg", "--checkpoint", "../mpZorbel.checkpoint"}, "other",
       "--checkpoint '../mpZorbel.checkpoint' is in use by "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = c.folder.empty() ? dir_.path() : dir_.File(c.folder);
    const auto before = Snapshot(dir_.path());
    const zt::CRunResult result = zt::RunProgramWith(dir, c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("mpZorbel: " + c.message + holder, 0), 0u) << result.err;
    EXPECT_NE(result.err.find(", configuration '" + dir_.File("mpZorbel.cfg") + "')" + lose), std::string::npos)
        << result.err;
    // The running run's own files come and go; the refused one wrote none.
    EXPECT_EQ(WithoutRunningFiles(Snapshot(dir_.path())), WithoutRunningFiles(before));
  }
  // Sharing the folder of its Inputs and nothing else: runs beside it.
  const zt::CRunResult beside = zt::RunProgramWith(dir_.File("other"), {"-c", "own.cfg"});
  EXPECT_EQ(beside.status, 0) << beside.err;
  EXPECT_TRUE(zt::FileExists(dir_.File("other/field.sol.txt")));

  // Killed, the holder blocks nothing; its lock file stays until the next
  // run of the folder leaves.
  kill(first.pid, SIGKILL);
  EXPECT_EQ(Wait(first), 128 + SIGKILL);
  EXPECT_TRUE(zt::FileExists(dir_.File(".mpZorbel.lock")));
  zt::WriteFile(dir_.File("mpZorbel.cfg"), ExampleConfig(9));
  // Where its checkpoint records a stopped run up to size 9, a run without
  // --resume is refused; the lock is what this is about.
  std::remove(dir_.File("mpZorbel.checkpoint").c_str());
  const zt::CRunResult next = zt::RunProgramWith(dir_.path(), {});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_FALSE(zt::FileExists(dir_.File(".mpZorbel.lock")));
  EXPECT_FALSE(zt::FileExists(dir_.File("other/.mpZorbel.lock")));
}

// Who holds a file, asked in the holder's own process as the status of a
// run would be; nothing once the lock is released.
TEST_F(RunLockTest, TheHolderOfAFileIsKnownUntilItsRunLeaves) {
  const std::string config = dir_.File("a.cfg"), output = dir_.File("a.sol.txt");
  zt::WriteFile(config, "");
  CRunLockHolder holder;
  EXPECT_FALSE(FindRunLockHolder(output, &holder));
  {
    CRunLock lock;
    std::string problem;
    CPathUse written{"the Output of level 'a'", output};
    written.replaced = true;
    ASSERT_TRUE(lock.Acquire(config, {{"the configuration file", config}, written}, &problem)) << problem;
    for (const std::string& path : {config, output}) {
      ASSERT_TRUE(FindRunLockHolder(path, &holder)) << path;
      EXPECT_EQ(holder.pid, getpid());
      EXPECT_EQ(holder.host, HostName());
      EXPECT_EQ(holder.config, config);
      EXPECT_EQ(holder.started.size(), 20u) << holder.started;
    }
    EXPECT_FALSE(FindRunLockHolder(dir_.File("b.sol.txt"), &holder));
    // A second lock of this process over the same file is refused too.
    CRunLock second;
    EXPECT_FALSE(second.Acquire(config, {written}, &problem));
    EXPECT_EQ(problem.rfind("the Output of level 'a' ('" + output + "') is in use by process " +
                                std::to_string(getpid()) + " on host '",
                            0),
              0u)
        << problem;
  }
  EXPECT_FALSE(FindRunLockHolder(output, &holder));
  EXPECT_FALSE(zt::FileExists(dir_.File(".mpZorbel.lock")));
}

}  // namespace
