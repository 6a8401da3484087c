// One search over the processes of an MPI job, launched by the launcher CMake
// found (MPIEXEC_EXECUTABLE) with three processes of two threads each.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cluster_support.h"
#include "core/settings.h"
#include "review/check.h"
#include "commands/journal.h"
#include "level/zorbel_level.h"
#include "mpi/messages.h"
#include "search/process_share.h"

namespace {

std::string Launch(int processes) {
  return std::string(ZORBEL_MPIEXEC) + " " + ZORBEL_MPIEXEC_NUMPROC_FLAG + " " + std::to_string(processes) + " " +
         ZORBEL_MPIEXEC_PREFLAGS;
}
const char* const kThreads = "OMP_NUM_THREADS=2";
// Every process of the test's jobs runs on this machine; this keeps each
// one searching its own share, as the processes of a job over several
// machines do.
const char* const kEachSearches = " --each-process-searches";

std::string Share(const std::string& err, int id, int count) {
  const std::string counters = zt::CountersOf(err, id, count);
  return counters.substr(0, counters.rfind(", "));
}

TEST(ProcessShare, ProcessROfComputerCIsComputerCPlusCTimesR) {
  CProcessShare share;
  ASSERT_TRUE(ShareOfProcess(1, 0, 3, 2, &share));
  EXPECT_EQ(share.computersCount, 3);
  EXPECT_EQ(share.computerId, 2);
  ASSERT_TRUE(ShareOfProcess(2, 1, 3, 1, &share));
  EXPECT_EQ(share.computersCount, 6);
  EXPECT_EQ(share.computerId, 3);
  EXPECT_FALSE(ShareOfProcess(1 << 30, 0, 4, 0, &share));
}

// Each configured computer runs as a job of its own size (1: alone, with
// no launcher); together they must evaluate every candidate exactly once.
TEST(ProcessShare, JobsOfAnySizeOnTheConfiguredComputersCoverEveryCandidateOnce) {
  const std::vector<std::vector<int>> layouts = {
      {3}, {3, 1}, {1, 3}, {3, 2}, {2, 2}, {4, 1, 3}, {1, 1, 1, 5},
  };
  for (const std::vector<int>& processes : layouts) {
    const std::int32_t computers = static_cast<std::int32_t>(processes.size());
    std::vector<int> owners(721, 0);
    for (std::int32_t c = 0; c < computers; ++c) {
      for (int r = 0; r < processes[static_cast<std::size_t>(c)]; ++r) {
        CProcessShare share;
        ASSERT_TRUE(ShareOfProcess(computers, c, processes[static_cast<std::size_t>(c)], r, &share));
        // The computer filter of the search.
        for (std::int64_t ordinal = 1; ordinal < 721; ++ordinal) {
          owners[static_cast<std::size_t>(ordinal)] += ordinal % share.computersCount == share.computerId;
        }
      }
    }
    for (std::int64_t ordinal = 1; ordinal < 721; ++ordinal) {
      ASSERT_EQ(owners[static_cast<std::size_t>(ordinal)], 1)
          << "candidate " << ordinal << " with " << ::testing::PrintToString(processes) << " processes";
    }
  }
}

TEST(Messages, ImprovementTravelsWholeAndABrokenOneIsRefused) {
  CImprovement sent;
  sent.level = 2;
  sent.score = 1111;
  sent.ordinal = 1234567890123;
  sent.program = zt::Program("XsX", "Xr", "ss", "l");
  const std::vector<char> bytes = PackImprovement(sent);
  CImprovement got;
  std::string reason;
  ASSERT_TRUE(UnpackImprovement(bytes, 3, &got, &reason)) << reason;
  EXPECT_EQ(got.level, 2);
  EXPECT_EQ(got.score, 1111);
  EXPECT_EQ(got.ordinal, 1234567890123);
  EXPECT_EQ(zt::Describe(got.program), zt::Describe(sent.program));
  EXPECT_FALSE(UnpackImprovement(bytes, 2, &got, &reason));  // no such level
  std::vector<char> cut(bytes.begin(), bytes.end() - 1);
  EXPECT_FALSE(UnpackImprovement(cut, 3, &got, &reason));
  std::vector<char> xInC = bytes;
  xInC[bytes.size() - 2] = 3;  // the last code of C
  EXPECT_FALSE(UnpackImprovement(xInC, 3, &got, &reason));
}

class MpiRun : public ::testing::Test {
 protected:
  // The job's ./as-process: each process notes its pid in .pid.<rank>,
  // then becomes the program.
  void WriteAsProcess() {
    zt::WriteFile(job_.File("as-process"),
                  "#!/bin/sh\necho $$ > .pid.$OMPI_COMM_WORLD_RANK\nexec " + zt::Binary() + " \"$@\"\n");
    ASSERT_EQ(chmod(job_.File("as-process").c_str(), 0755), 0);
  }

  zt::CTempDir single_, job_;
};

// Scores of one process, every file verified, each result line once on
// process 0's standard output, banners once each, the closing line last.
TEST_F(MpiRun, ThreeProcessesFindWhatOneFinds) {
  zt::WriteExampleRun(single_.path(), 12);
  zt::WriteExampleRun(job_.path(), 12);
  const zt::CRunResult one = zt::RunShell(single_.path(), zt::Binary(), kThreads);
  ASSERT_EQ(one.status, 0) << one.err;
  const zt::CRunResult job =
      zt::RunShell(job_.path(),
                   Launch(3) + " --tag-output " + zt::Binary() + kEachSearches +
                       " --stats --journal j.jsonl --stats-json s.json",
                   kThreads);
  ASSERT_EQ(job.status, 0) << job.err;
  EXPECT_EQ(zt::FinalScores(job_.path()), zt::FinalScores(single_.path()));

  std::vector<std::string> banners, results;
  std::set<std::string> seen;
  const std::vector<std::string> lines = zt::Lines(zt::MaskTimeStamps(job.out));
  ASSERT_FALSE(lines.empty());
  for (const std::string& tagged : lines) {
    // --tag-output: "[<job>,<rank>]<stdout>:<line>".
    const std::size_t colon = tagged.find("]<stdout>:");
    ASSERT_NE(colon, std::string::npos) << tagged;
    EXPECT_EQ(tagged.substr(colon - 2, 2), ",0") << tagged;
    const std::string line = tagged.substr(colon + 10);
    if (line[0] != '-') {
      EXPECT_TRUE(seen.insert(line).second) << "twice: " << line;
    }
    if (line.find("Testing") != std::string::npos) banners.push_back(line);
    if (line.find("For level") != std::string::npos) results.push_back(line);
  }
  EXPECT_EQ(lines.back().substr(lines.back().find("]<stdout>:") + 10), "TT:TT:TT | Done!");
  std::vector<std::string> expected;
  for (int size = 7; size <= 12; ++size) {
    expected.push_back("TT:TT:TT | Testing " + std::string(size < 10 ? " " : "") + std::to_string(size) +
                       " byte programs.");
  }
  EXPECT_EQ(banners, expected);
  EXPECT_FALSE(results.empty());
  // The writer journals every result line, those of other processes too,
  // even one that reaches it before its own search starts.
  std::vector<CJournalEntry> entries;
  std::vector<std::string> warnings;
  std::string reason;
  ASSERT_TRUE(ReadJournal(job_.File("j.jsonl"), &entries, &warnings, &reason)) << reason;
  EXPECT_TRUE(warnings.empty());
  std::size_t improvements = 0;
  for (const CJournalEntry& e : entries) improvements += e.improved;
  EXPECT_EQ(improvements, results.size());

  zt::ResetGlobals();
  g_Settings.maximumDepth = 200;
  for (const char* tag : zt::kExampleLevels) {
    CZorbelLevel level(tag, job_.File(std::string(tag) + ".txt"), job_.File(std::string(tag) + ".sol.txt"));
    EXPECT_EQ(CheckSolution(level, level.outputPath, 200).verdict, "ok") << tag;
  }
  zt::ResetGlobals();
  // Process r is computer r of three; together they are the whole sequence.
  for (int id = 0; id < 3; ++id) EXPECT_NE(Share(job.err, id, 3), "") << job.err;
  // Each process keeps its own statistics beside the path asked for, named
  // after its computer as its checkpoint is, instead of replacing another's.
  EXPECT_FALSE(std::filesystem::exists(job_.File("s.json")));
  std::int64_t evaluated = 0;
  for (int id = 0; id < 3; ++id) {
    const nlohmann::json stats = nlohmann::json::parse(zt::ReadFile(job_.File("s.json." + std::to_string(id))));
    EXPECT_EQ(stats["computerId"], id);
    EXPECT_EQ(stats["computersCount"], 3);
    const std::string counters = Share(job.err, id, 3);
    EXPECT_NE(counters.find(", " + std::to_string(stats["total"]["evaluated"].get<std::int64_t>()) + " evaluated"),
              std::string::npos)
        << counters;
    evaluated += stats["total"]["evaluated"].get<std::int64_t>();
  }
  EXPECT_EQ(evaluated, nlohmann::json::parse(zt::ReadFile(job_.File("s.json.0")))["total"]["candidates"]);
}

// Three processes of configured computer 1 of 2 evaluate what computers 1, 3
// and 5 of 6 would, each alone.
TEST_F(MpiRun, ProcessesOfAConfiguredComputerShareItsPart) {
  zt::WriteExampleRun(job_.path(), 11, 2, 1);
  const zt::CRunResult job =
      zt::RunShell(job_.path(), Launch(3) + " " + zt::Binary() + kEachSearches + " --stats", kThreads);
  ASSERT_EQ(job.status, 0) << job.err;
  // Computer 1 of 2 run as three processes: computers 1, 3 and 5 of 6,
  // together the odd candidates that computer 1 of 2 alone evaluates.
  for (int id = 1; id <= 5; id += 2) {
    zt::CTempDir alone;
    zt::WriteExampleRun(alone.path(), 11, 6, id);
    const zt::CRunResult one = zt::RunShell(alone.path(), zt::Binary() + " --stats", kThreads);
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_NE(Share(one.err, id, 6), "");
    EXPECT_EQ(Share(job.err, id, 6), Share(one.err, id, 6)) << job.err;
  }
  EXPECT_EQ(Share(job.err, 0, 6), "");
  EXPECT_EQ(Share(job.err, 4, 6), "");
}

// A job whose processes all run on this machine is searched by process 0 on
// all their threads, as one process of that many threads: its files, its
// one checkpoint and its counters are those of the configured computer, and
// the other processes write nothing.
TEST_F(MpiRun, AJobOnOneMachineIsSearchedByProcessZeroOnAllItsThreads) {
  for (const int computers : {1, 2}) {
    SCOPED_TRACE("computers " + std::to_string(computers));
    const int id = computers - 1;
    zt::CTempDir single, job;
    zt::WriteExampleRun(single.path(), 12, computers, id);
    zt::WriteExampleRun(job.path(), 12, computers, id);
    const zt::CRunResult one = zt::RunShell(single.path(), zt::Binary() + " --stats -t 6", "");
    ASSERT_EQ(one.status, 0) << one.err;
    const zt::CRunResult all =
        zt::RunShell(job.path(), Launch(3) + " " + zt::Binary() + " --stats --stats-json s.json", kThreads);
    ASSERT_EQ(all.status, 0) << all.err;
    zt::ExpectSameSolutionFiles(job.path(), single.path());
    EXPECT_EQ(Share(all.err, id, computers), Share(one.err, id, computers)) << all.err;
    EXPECT_NE(all.err.find(" on 6 threads in "), std::string::npos) << all.err;
    // One counters line: the other processes searched nothing.
    EXPECT_EQ(all.err.find("mpZorbel: computer "), all.err.rfind("mpZorbel: computer ")) << all.err;
    const std::string out = zt::MaskTimeStamps(all.out);
    EXPECT_EQ(out.substr(out.size() - std::min<std::size_t>(out.size(), 17)), "TT:TT:TT | Done!\n") << out;
    EXPECT_TRUE(zt::FileExists(job.File("mpZorbel.checkpoint")));
    EXPECT_TRUE(zt::FileExists(job.File("s.json")));
    for (const char* name : {"mpZorbel.checkpoint.0", "mpZorbel.checkpoint.1", "s.json.0", "s.json.1"}) {
      EXPECT_FALSE(zt::FileExists(job.File(name))) << name;
    }
    const std::string checkpoint = zt::ReadFile(job.File("mpZorbel.checkpoint"));
    EXPECT_NE(checkpoint.find("\ncomputers " + std::to_string(computers) + "\ncomputer " + std::to_string(id) + "\n"),
              std::string::npos)
        << checkpoint;
  }
}

// Such a job goes on from the checkpoints its processes wrote when each
// searched its own share (a job of an earlier build, or one run with
// --each-process-searches), and its own checkpoint then replaces them; it
// cannot go on with one of them missing, and says which.
TEST_F(MpiRun, AJobOnOneMachineGoesOnFromTheCheckpointsOfItsProcesses) {
  zt::WriteExampleRun(single_.path(), 12);
  ASSERT_EQ(zt::RunShell(single_.path(), zt::Binary(), kThreads).status, 0);
  for (const bool complete : {true, false}) {
    SCOPED_TRACE(complete ? "every checkpoint" : "one missing");
    zt::CTempDir job;
    zt::WriteExampleRun(job.path(), 11);
    ASSERT_EQ(zt::RunShell(job.path(), Launch(3) + " " + zt::Binary() + kEachSearches, kThreads).status, 0);
    zt::WriteExampleRun(job.path(), 12);
    if (!complete) std::remove(job.File("mpZorbel.checkpoint.2").c_str());
    const zt::CRunResult again = zt::RunShell(job.path(), Launch(3) + " " + zt::Binary() + " --resume", kThreads);
    if (!complete) {
      EXPECT_NE(again.status, 0);
      EXPECT_NE(again.err.find("nor 'mpZorbel.checkpoint.2' of process 2"), std::string::npos) << again.err;
      EXPECT_TRUE(zt::FileExists(job.File("mpZorbel.checkpoint.0")));
      continue;
    }
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(zt::MaskTimeStamps(again.out).find("Testing 11 byte"), std::string::npos) << again.out;
    EXPECT_NE(zt::MaskTimeStamps(again.out).find("Testing 12 byte"), std::string::npos) << again.out;
    zt::ExpectSameSolutionFiles(job.path(), single_.path());
    EXPECT_NE(zt::ReadFile(job.File("mpZorbel.checkpoint")).find("\nfinished 1\n"), std::string::npos);
    for (const char* name : {"mpZorbel.checkpoint.0", "mpZorbel.checkpoint.1", "mpZorbel.checkpoint.2"}) {
      EXPECT_FALSE(zt::FileExists(job.File(name))) << name;
    }
  }
}

// A process whose level file is missing (run in a folder of its own) ends
// the whole job with its message; files written by then are whole.
TEST_F(MpiRun, AFailedProcessEndsTheJob) {
  zt::WriteExampleRun(job_.path(), 12);
  zt::WriteExampleRun(single_.path(), 12);
  std::remove(single_.File("rooms.txt").c_str());
  const std::string binary = zt::Binary() + " --stats";
  const zt::CRunResult job = zt::RunShell(
      job_.path(), Launch(2) + " " + binary + " : -n 1 -wdir '" + single_.path() + "' " + binary, kThreads);
  EXPECT_NE(job.status, 0);
  EXPECT_NE(job.err.find("rooms.txt"), std::string::npos) << job.err;
  EXPECT_EQ(job.out.find("Done!"), std::string::npos) << job.out;
  zt::ResetGlobals();
  g_Settings.maximumDepth = 200;
  for (const char* tag : zt::kExampleLevels) {
    CZorbelLevel level(tag, job_.File(std::string(tag) + ".txt"), job_.File(std::string(tag) + ".sol.txt"));
    const std::string verdict = CheckSolution(level, level.outputPath, 200).verdict;
    EXPECT_TRUE(verdict == "ok" || verdict == "no file") << tag << ": " << verdict;
  }
  zt::ResetGlobals();
}

// Options that choose what is searched or written must agree over the job:
// a job whose processes differ in one does not start and writes nothing.
// Threads and the checkpoint interval may differ.
TEST_F(MpiRun, ProcessesThatDifferInTheirOptionsDoNotStart) {
  zt::WriteExampleRun(job_.path(), 11);
  const std::vector<std::string> before = zt::Listing(job_.path());
  const struct {
    const char* first;  // of process 0
    const char* rest;   // of processes 1 and 2
    const char* difference;
  } cases[] = {
      {"--from-size 10", "", "--from-size is (none) here and 10 on process 0"},
      {"", "--keep-better", "--keep-better is yes here and no on process 0"},
      {"--journal j", "--journal k", "--journal is 'k' here and 'j' on process 0"},
      {"--stats-json s.json", "", "--stats-json is (none) here and 's.json' on process 0"},
      {"", "--each-process-searches", "--each-process-searches is yes here and no on process 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " : " + c.rest);
    const zt::CRunResult job = zt::RunShell(
        job_.path(), Launch(1) + " " + zt::Binary() + " " + c.first + " : -n 2 " + zt::Binary() + " " + c.rest,
        kThreads);
    EXPECT_NE(job.status, 0);
    for (int process : {1, 2}) {
      EXPECT_NE(job.err.find("mpZorbel: process " + std::to_string(process) +
                             " of 3: its options differ from those of process 0: " + c.difference +
                             "; every process of a job needs the same options that choose what is searched or "
                             "written\n"),
                std::string::npos)
          << job.err;
    }
    EXPECT_EQ(job.out.find("Testing"), std::string::npos) << job.out;
    // The journals that were opened are all that is new, and they are empty.
    std::vector<std::string> now = zt::Listing(job_.path());
    for (const char* journal : {"j", "k"}) {
      if (zt::FileExists(job_.File(journal))) {
        EXPECT_EQ(zt::ReadFile(job_.File(journal)), "");
        std::remove(job_.File(journal).c_str());
        now.erase(std::find(now.begin(), now.end(), journal));
      }
    }
    EXPECT_EQ(now, before);
  }
  const zt::CRunResult job = zt::RunShell(
      job_.path(), Launch(1) + " " + zt::Binary() + " -t 1 : -n 2 " + zt::Binary() + " --checkpoint-every 5",
      kThreads);
  EXPECT_EQ(job.status, 0) << job.err;
}

// mpirun -n 1 is a plain run: the same console, byte for byte but the clock,
// and the same files.
TEST_F(MpiRun, OneProcessIsAPlainRun) {
  zt::WriteExampleRun(single_.path(), 11);
  zt::WriteExampleRun(job_.path(), 11);
  const zt::CRunResult one = zt::RunShell(single_.path(), zt::Binary(), "OMP_NUM_THREADS=1");
  const zt::CRunResult job = zt::RunShell(job_.path(), Launch(1) + " " + zt::Binary(), "OMP_NUM_THREADS=1");
  ASSERT_EQ(job.status, 0) << job.err;
  EXPECT_EQ(zt::MaskTimeStamps(job.out), zt::MaskTimeStamps(one.out));
  EXPECT_EQ(job.err, one.err);
  zt::ExpectSameSolutionFiles(job_.path(), single_.path());
}

// Every other command under a launcher runs once, in process 0: one report,
// one merge writing the files.
TEST_F(MpiRun, OtherCommandsUnderALauncherRunOnce) {
  zt::WriteExampleRun(job_.path(), 11);
  ASSERT_EQ(zt::RunShell(job_.path(), zt::Binary(), kThreads).status, 0);
  for (const std::string command : {"check", "status", "merge ."}) {
    SCOPED_TRACE(command);
    const zt::CRunResult alone = zt::RunShell(job_.path(), zt::Binary() + " " + command, kThreads);
    const zt::CRunResult job = zt::RunShell(job_.path(), Launch(3) + " " + zt::Binary() + " " + command, kThreads);
    EXPECT_EQ(job.status, alone.status) << job.err;
    EXPECT_EQ(zt::Lines(job.out).size(), zt::Lines(alone.out).size()) << job.out;
    EXPECT_EQ(zt::Lines(job.err).size(), zt::Lines(alone.err).size()) << job.err;
  }
}

// Under a launcher, plan tells the plan of that job once, as the job will
// search (on one machine, one process on the threads of all), unless
// --processes says otherwise; it writes nothing.
TEST_F(MpiRun, PlanUnderALauncherPlansThatJobOnce) {
  zt::WriteExampleRun(job_.path(), 11);
  // Its processes all run here: one process searches on all their threads.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", " on 6 threads, computer 0 of 1\n"},
      {" --processes 2", " on 2 threads, computer 0 of 2 (2 processes on each computer)\n"},
  };
  for (const auto& [options, expected] : cases) {
    const zt::CRunResult job =
        zt::RunShell(job_.path(), Launch(3) + " " + zt::Binary() + " plan --calibrate 0.5" + options, kThreads);
    ASSERT_EQ(job.status, 0) << job.err;
    std::vector<std::string> heads;
    for (const std::string& line : zt::Lines(job.out)) {
      if (line.rfind("plan of ", 0) == 0) heads.push_back(line);
    }
    ASSERT_EQ(heads.size(), 1u) << options << "\n" << job.out;
    EXPECT_NE((heads[0] + "\n").find(expected), std::string::npos) << heads[0];
  }
  for (const auto& entry : std::filesystem::directory_iterator(job_.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find(".sol"), std::string::npos) << name;
    EXPECT_EQ(name.find("checkpoint"), std::string::npos) << name;
  }
}

}  // namespace

namespace {

// The solution files of a job are those of one thread, byte for byte: among
// programs of equal rank the one enumerated first wins, wherever it was
// evaluated.
TEST_F(MpiRun, FilesAreThoseOfOneThread) {
  zt::WriteExampleRun(single_.path(), 12);
  ASSERT_EQ(zt::RunShell(single_.path(), zt::Binary(), "OMP_NUM_THREADS=1").status, 0);
  zt::WriteExampleRun(job_.path(), 12);
  const zt::CRunResult job = zt::RunShell(job_.path(), Launch(3) + " " + zt::Binary(), kThreads);
  ASSERT_EQ(job.status, 0) << job.err;
  zt::ExpectSameSolutionFiles(job_.path(), single_.path());
}

}  // namespace

namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Waits up to `seconds` for every path to exist.
bool WaitFor(const std::vector<std::string>& paths, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    bool all = true;
    for (const std::string& path : paths) all = all && Exists(path);
    if (all) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    usleep(5000);
  }
}

// The process number a file holds, or 0.
int PidIn(const std::string& path) {
  const std::string text = zt::ReadFile(path);
  return text.empty() ? 0 : std::atoi(text.c_str());
}

// A job killed at random and then resumed, again and again, ends with the
// files of one uninterrupted thread. Where every process searches its own
// share, process 1 (one that does not write) is killed: its checkpoint
// counts as done only what the writer holds, so no improvement on its way
// is lost. Where process 0 searches for all, it is the one killed.
struct CKillCase {
  const char* name;
  const char* options;
  const char* victim;  // the file with the pid of the process killed
  std::vector<std::string> checkpoints;  // there once the job has begun
};

class MpiKilled : public MpiRun, public ::testing::WithParamInterface<CKillCase> {};

TEST_P(MpiKilled, AtRandomAndResumedEndsWithTheFilesOfOneThread) {
  const CKillCase& c = GetParam();
  // Long enough that a kill meets a job still searching: optimised, size 13
  // ended within 150 ms of its checkpoints appearing, and on a busy machine
  // before the first kill came (no kill at all); size 14 searches four
  // times as long. The sanitizers' slower search keeps size 13.
  const int size = zt::kSanitized ? 13 : 14;
  zt::WriteExampleRun(single_.path(), size);
  ASSERT_EQ(zt::RunShell(single_.path(), zt::Binary(), "OMP_NUM_THREADS=1").status, 0);
  zt::WriteExampleRun(job_.path(), size);
  ASSERT_NO_FATAL_FAILURE(WriteAsProcess());
  std::vector<std::string> begun{job_.File(c.victim)};
  for (const std::string& name : c.checkpoints) begun.push_back(job_.File(name));
  std::mt19937 random(20261222);
  int status = -1, kills = 0;
  for (int run = 0; status != 0 && run < 8; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    for (const char* name : {".pid.0", ".pid.1", ".pid.2", ".status", ".launcher"}) std::remove(job_.File(name).c_str());
    const std::string args =
        std::string(c.options) + (run == 0 ? " --checkpoint-every 0.02" : " --resume --checkpoint-every 0.02");
    const std::string line = "cd '" + job_.path() + "' && (" + kThreads + " " + Launch(3) + " ./as-process " + args +
                             " >.out 2>.err & echo $! >.launcher; wait $!; echo $? >.status.new; mv .status.new .status) &";
    ASSERT_EQ(std::system(line.c_str()), 0);
    if (run < 6 && WaitFor(begun, 60)) {
      // The first kill comes soon, so that even a fast machine meets one.
      usleep(std::uniform_int_distribution<int>(0, run == 0 ? 50000 : 300000)(random));
      const int pid = PidIn(job_.File(c.victim));
      if (pid > 0 && !Exists(job_.File(".status")) && kill(pid, SIGKILL) == 0) ++kills;
    }
    // The launcher can hang when a process dies as the job ends; a user
    // would then kill it too, which is one more kill to survive.
    if (run < 6 && !WaitFor({job_.File(".status")}, 20)) {
      for (const char* name : {".pid.0", ".pid.1", ".pid.2", ".launcher"}) {
        const int pid = PidIn(job_.File(name));
        if (pid > 0) kill(pid, SIGKILL);
      }
    }
    ASSERT_TRUE(WaitFor({job_.File(".status")}, 240));
    status = std::stoi(zt::ReadFile(job_.File(".status")));
    if (status != 0) {
      EXPECT_EQ(zt::ReadFile(job_.File(".err")).find("cannot resume"), std::string::npos);
    }
  }
  ASSERT_EQ(status, 0) << zt::ReadFile(job_.File(".err"));
  EXPECT_GT(kills, 0);
  zt::ExpectSameSolutionFiles(job_.path(), single_.path());
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, MpiKilled,
    ::testing::Values(CKillCase{"EachProcessSearches", "--each-process-searches", ".pid.1",
                                {"mpZorbel.checkpoint.0", "mpZorbel.checkpoint.1", "mpZorbel.checkpoint.2"}},
                      CKillCase{"ProcessZeroSearches", "", ".pid.0", {"mpZorbel.checkpoint"}}),
    [](const ::testing::TestParamInfo<CKillCase>& info) { return std::string(info.param.name); });

// A stop of a process that waits for process 0's search stops the job as
// a stop of process 0 would: at its next candidate, with its checkpoint,
// which --resume goes on from to the files of an uninterrupted run.
TEST_F(MpiRun, AStopOfAWaitingProcessStopsTheJobWithItsCheckpoint) {
  const int size = zt::kSanitized ? 13 : 15;
  zt::WriteExampleRun(single_.path(), size);
  ASSERT_EQ(zt::RunShell(single_.path(), zt::Binary(), kThreads).status, 0);
  zt::WriteExampleRun(job_.path(), size);
  ASSERT_NO_FATAL_FAILURE(WriteAsProcess());
  const std::string line = "cd '" + job_.path() + "' && (" + kThreads + " " + Launch(3) +
                           " ./as-process >.out 2>.err; echo $? >.status.new; mv .status.new .status) &";
  ASSERT_EQ(std::system(line.c_str()), 0);
  // A job's start took up to 25 s in a fresh chroot (1 s here); room for a
  // slower machine.
  ASSERT_TRUE(WaitFor({job_.File(".pid.1"), job_.File("mpZorbel.checkpoint")}, 150));
  ASSERT_EQ(kill(PidIn(job_.File(".pid.1")), SIGTERM), 0);
  ASSERT_TRUE(WaitFor({job_.File(".status")}, 120));
  const std::string err = zt::ReadFile(job_.File(".err"));
  if (std::stoi(zt::ReadFile(job_.File(".status"))) != 0) {
    // Not when the search had ended before the stop came.
    EXPECT_NE(err.find("stopped by signal 15; every candidate up to "), std::string::npos) << err;
    EXPECT_NE(zt::ReadFile(job_.File("mpZorbel.checkpoint")).find("\nfinished 0\n"), std::string::npos);
    EXPECT_EQ(zt::ReadFile(job_.File(".out")).find("Done!"), std::string::npos);
    const zt::CRunResult again = zt::RunShell(job_.path(), Launch(3) + " " + zt::Binary() + " --resume", kThreads);
    ASSERT_EQ(again.status, 0) << again.err;
  } else {
    std::fprintf(stderr, "the search ended before the stop\n");
  }
  zt::ExpectSameSolutionFiles(job_.path(), single_.path());
}

// The writer alone prints the progress lines, with the job's totals; one
// that falls silent (here stopped with SIGSTOP) is named while the job
// waits for it.
TEST_F(MpiRun, TheWriterTellsTheJobsProgressAndWhomItWaits) {
  // Long enough that the job is still searching when a process is stopped,
  // short enough for the test's time: size 16 optimised; under the thread
  // sanitizer size 16 took more than five minutes and size 14 takes about
  // twenty seconds.
  zt::WriteExampleRun(job_.path(), zt::kSanitized ? 14 : 16);
  ASSERT_NO_FATAL_FAILURE(WriteAsProcess());
  const std::string line = "cd '" + job_.path() + "' && (OMP_NUM_THREADS=1 " + Launch(3) +
                           " ./as-process --each-process-searches --progress lines --progress-every 0.2 >.out 2>.err; "
                           "echo $? >.status.new; "
                           "mv .status.new .status) &";
  ASSERT_EQ(std::system(line.c_str()), 0);
  ASSERT_TRUE(WaitFor({job_.File(".pid.2")}, 150));
  // The file exists a moment before its number is in it.
  int pid = 0;
  for (int i = 0; i < 12000 && pid <= 0; ++i) {
    pid = PidIn(job_.File(".pid.2"));
    if (pid <= 0) usleep(5000);
  }
  ASSERT_GT(pid, 0);
  // Once its first word has reached the writer.
  bool progress = false;
  for (int i = 0; i < 12000 && !progress && !Exists(job_.File(".status")); ++i) {
    progress = zt::ReadFile(job_.File(".err")).find("progress: job of 3 processes") != std::string::npos;
    usleep(5000);
  }
  ASSERT_TRUE(progress) << zt::ReadFile(job_.File(".err"));
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  bool named = false;
  for (int i = 0; i < 24000 && !named; ++i) {
    named = zt::ReadFile(job_.File(".err")).find("no word from process 2 for") != std::string::npos;
    usleep(5000);
  }
  kill(pid, SIGCONT);
  EXPECT_TRUE(named) << zt::ReadFile(job_.File(".err"));
  ASSERT_TRUE(WaitFor({job_.File(".status")}, 300));
  EXPECT_EQ(zt::ReadFile(job_.File(".status")), "0\n") << zt::ReadFile(job_.File(".err"));
  int lines = 0;
  for (const std::string& text : zt::Lines(zt::ReadFile(job_.File(".err")))) {
    if (text.find("progress:") == std::string::npos) continue;
    ++lines;
    EXPECT_NE(text.find("| progress: job of 3 processes, size "), std::string::npos) << text;
  }
  EXPECT_GT(lines, 0);

  // Each process kept its own checkpoint; status finds all three.
  const zt::CRunResult status = zt::RunShell(job_.path(), zt::Binary() + " status");
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_NE(status.out.find("split: 3 of 3 computers finished: ready to merge"), std::string::npos) << status.out;
}

}  // namespace

namespace {

// Every process reads the configuration; its warnings show once, from the
// writer.
TEST_F(MpiRun, AConfigurationWarningShowsOnce) {
  zt::WriteExampleRun(job_.path(), 9);
  std::string config = zt::ReadFile(job_.File("mpZorbel.cfg"));
  const std::size_t at = config.find("<Simulator ");
  ASSERT_NE(at, std::string::npos) << config;
  config.insert(at + 11, "Colour=\"red\" ");
  zt::WriteFile(job_.File("mpZorbel.cfg"), config);
  const zt::CRunResult job = zt::RunShell(job_.path(), Launch(3) + " " + zt::Binary(), kThreads);
  ASSERT_EQ(job.status, 0) << job.err;
  const std::size_t first = job.err.find("mpZorbel: warning:");
  ASSERT_NE(first, std::string::npos) << job.err;
  EXPECT_NE(job.err.find("Colour", first), std::string::npos) << job.err;
  EXPECT_EQ(job.err.find("mpZorbel: warning:", first + 1), std::string::npos) << job.err;
}

}  // namespace

namespace {

// Open MPI is loaded, from the module beside the program, only by a process
// that a launcher started with others: not by a plain run, nor by one
// started alone (mpirun -n 1 sets the size to 1).
TEST(MpiModule, APlainRunAndAProcessStartedAloneDoNotLoadMpi) {
  for (const std::string launcher : {"", "OMPI_COMM_WORLD_SIZE=1"}) {
    SCOPED_TRACE(launcher);
    zt::CTempDir dir;
    zt::WriteExampleRun(dir.path(), 7);
    const zt::CRunResult run = zt::RunShell(dir.path(), zt::Binary(), launcher + " LD_DEBUG=files OMP_NUM_THREADS=1");
    ASSERT_EQ(run.status, 0) << run.err;
    // The loader's trace is there, so that its silence on libmpi says something.
    ASSERT_NE(run.err.find("file=libstdc++"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("libmpi"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("libzorbel_mpi"), std::string::npos) << run.err;
  }
}

// A process of a job whose program was copied without its module fails at
// once, naming the module it looked for beside the program, not elsewhere.
TEST(MpiModule, AJobProcessWithoutTheModuleFailsNamingIt) {
  zt::CTempDir copy, dir;
  ASSERT_EQ(zt::RunShell(copy.path(), "cp " + zt::Binary() + " mpZorbel").status, 0);
  zt::WriteExampleRun(dir.path(), 7);
  const zt::CRunResult run = zt::RunShell(dir.path(), zt::ShellWord(copy.File("mpZorbel")), "OMPI_COMM_WORLD_SIZE=2");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // The program's folder as /proc/self/exe names it, without symbolic links.
  const std::string module = std::filesystem::canonical(copy.path()).string() + "/libzorbel_mpi.so";
  const std::string head = "mpZorbel: started by an MPI launcher, cannot load " + module + ": ";
  EXPECT_EQ(run.err.substr(0, head.size()), head) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// The batch script as Slurm would run it: one job over SLURM_NTASKS
// processes with the files of one process, and a job that runs again after
// it wrote its checkpoint, or its processes theirs, goes on from them.
TEST_F(MpiRun, TheBatchScriptRunsTheJobAndGoesOnFromItsCheckpoints) {
  zt::WriteExampleRun(single_.path(), 11);
  zt::WriteExampleRun(job_.path(), 11);
  ASSERT_EQ(zt::RunShell(single_.path(), zt::Binary(), kThreads).status, 0);
  const std::string launcher = ZORBEL_MPIEXEC;
  const std::string env = "PATH=" + zt::ShellWord(launcher.substr(0, launcher.rfind('/'))) +
                          ":\"$PATH\" SLURM_NTASKS=2 SLURM_CPUS_PER_TASK=2 MPZORBEL=" + zt::Binary() +
                          " OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1"
                          " OMPI_MCA_rmaps_base_oversubscribe=1";
  const std::string script = "bash " + zt::ShellWord(std::string(ZORBEL_EXAMPLES_DIR) + "/slurm-mpi.sbatch");
  const zt::CRunResult job = zt::RunShell(job_.path(), script, env);
  ASSERT_EQ(job.status, 0) << job.err;
  zt::ExpectSameSolutionFiles(job_.path(), single_.path());

  // Its processes all ran here: one checkpoint, from which it goes on.
  ASSERT_TRUE(zt::FileExists(job_.path() + "/mpZorbel.checkpoint"));
  const zt::CRunResult again = zt::RunShell(job_.path(), script, env);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(zt::MaskTimeStamps(again.out), "TT:TT:TT | Done!\n");
  zt::ExpectSameSolutionFiles(job_.path(), single_.path());

  // As a job whose processes each searched their own share leaves them (on
  // several machines, or of an earlier build; here of a finished search): a
  // checkpoint for each process, which the job on this machine goes on from.
  std::remove(job_.File("mpZorbel.checkpoint").c_str());
  ASSERT_EQ(
      zt::RunShell(job_.path(), Launch(2) + " " + zt::Binary() + kEachSearches + " --progress never", kThreads).status,
      0);
  ASSERT_TRUE(zt::FileExists(job_.path() + "/mpZorbel.checkpoint.1"));
  const zt::CRunResult third = zt::RunShell(job_.path(), script, env);
  ASSERT_EQ(third.status, 0) << third.err;
  EXPECT_EQ(zt::MaskTimeStamps(third.out), "TT:TT:TT | Done!\n");
  zt::ExpectSameSolutionFiles(job_.path(), single_.path());
  EXPECT_TRUE(zt::FileExists(job_.path() + "/mpZorbel.checkpoint"));
  EXPECT_FALSE(zt::FileExists(job_.path() + "/mpZorbel.checkpoint.1"));
}

}  // namespace
