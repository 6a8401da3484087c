#include "run/run_command.h"

#include <dirent.h>
#include <omp.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/cluster_hooks.h"
#include "app/config.h"
#include "app/console.h"
#include "app/driver.h"
#include "app/report.h"
#include "core/files.h"
#include "core/printable.h"
#include "core/settings.h"
#include "core/solution_file.h"
#include "core/startup_error.h"
#include "eval/verify.h"
#include "level/zorbel_level.h"
#include "run/checkpoint.h"
#include "run/cluster.h"
#include "run/journal.h"
#include "run/options.h"
#include "run/progress.h"
#include "run/statistics.h"
#include "run/stop_signals.h"
#include "search/candidate_ordinal.h"
#include "search/subtree_counts.h"

namespace {

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Warn(const std::string& message) {
  std::fprintf(stderr, "mpZorbel: warning: %s\n", message.c_str());
  std::fflush(stderr);
}

bool Fail(const std::string& message) {
  std::fprintf(stderr, "mpZorbel: %s\n", message.c_str());
  return false;
}

// "<config folder>/<config name without its extension>.checkpoint".
std::string DefaultCheckpointPath(const std::string& config) {
  std::string name = NameOf(config);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  const std::string folder = FolderOf(config);
  return (folder.empty() ? "" : folder + "/") + name + ".checkpoint";
}

// What a level's Output holds, verified: re-expanded, re-walked and
// re-scored under the current settings, and showing the level's map.
struct CVerified {
  bool present = false;   // something is at the path
  bool ofLevel = false;   // a solution file showing this level's map
  std::int32_t claimed = 0;  // the score on its first line, when ofLevel
  bool solution = false;  // and its program earns that score now
  std::int32_t score = 0;
  std::int32_t size = 0;  // of its program, when solution
  std::int64_t ordinal = 0;  // its place in this search's sequence, when solution (0: none)
  std::string problem;  // why it is no verified solution file of this level
};

CVerified VerifySolutionFile(const CZorbelLevel& level, const std::string& path) {
  CVerified result;
  CSolutionFile file;
  const ESolutionRead read = ReadSolutionFile(path, &file, &result.problem);
  if (read == ESolutionRead::kNoFile) return result;
  result.present = true;
  if (read != ESolutionRead::kRead) return result;
  if (!SameMap(file, level)) {
    result.problem = "its map is not the map of level '" + Printable(level.tag) + "'";
    return result;
  }
  result.ofLevel = true;
  result.claimed = file.score;
  const CReplay replay = ReplayProgram(file.program, level, g_Settings.maximumDepth);
  if (!replay.ok) {
    result.problem = replay.reason;
    return result;
  }
  if (replay.score != file.score) {
    result.problem = "it claims score " + std::to_string(file.score) + " but its program scores " +
                     std::to_string(replay.score) + " under these settings";
    return result;
  }
  result.solution = true;
  result.score = file.score;
  result.size = file.program.Size();
  result.ordinal = CandidateOrdinalOf(file.program);
  return result;
}

// The temporary files "<path>.tmp.<host>.<pid>" that a process of this
// host left when it was killed; those of other hosts may belong to a run
// that is still going, in a shared folder, and are left alone.
std::vector<std::string> DeadLeftovers(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string prefix = NameOf(path) + ".tmp.";
  const std::string host = HostName();
  std::vector<std::string> leftovers;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return leftovers;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    const std::size_t dot = rest.rfind('.');
    if (dot == std::string::npos || rest.substr(0, dot) != host) continue;
    char* end = nullptr;
    const long pid = std::strtol(rest.c_str() + dot + 1, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    if (pid != getpid() && (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) continue;  // still running
    leftovers.push_back((folder.empty() ? "" : folder + "/") + name);
  }
  closedir(dir);
  std::sort(leftovers.begin(), leftovers.end());
  return leftovers;
}

// A temporary solution file of this host left by a process that is gone:
// the console may already have announced its program. It is verified, and
// kept when it beats the file at the Output; anything else is removed.
void RecoverLeftovers(const CZorbelLevel& level, bool startFromFiles, CVerified* current) {
  for (const std::string& leftover : DeadLeftovers(level.outputPath)) {
    const CVerified found = VerifySolutionFile(level, leftover);
    const bool better = found.solution && (!current->solution || found.score > current->score);
    if (!better) {
      std::remove(leftover.c_str());
      Warn("removed '" + Printable(leftover) + "', left by a stopped run: " +
           (found.solution ? "the solution file is as good" : found.problem));
      continue;
    }
    const std::string target = startFromFiles ? level.outputPath : level.outputPath + ".recovered";
    if (std::rename(leftover.c_str(), target.c_str()) != 0) {
      Warn("cannot recover '" + Printable(leftover) + "': " + std::strerror(errno));
      continue;
    }
    Warn("level " + Printable(level.tag) + ": a stopped run left a better solution (score " +
         std::to_string(found.score) + ") in '" + Printable(leftover) + "'; " +
         (startFromFiles ? "it is now the solution file" : "kept as '" + Printable(target) + "'"));
    if (startFromFiles) *current = found;
  }
}

// Every level's existing file: with --resume or --keep-better its verified
// score is where the level starts, and anything else there is an error;
// otherwise the level starts at 0 and the file is kept if it is about to be
// replaced by something worse.
bool ReadExistingFiles(bool startFromFiles) {
  for (const auto& level : g_Levels) {
    CVerified current = VerifySolutionFile(*level, level->outputPath);
    RecoverLeftovers(*level, startFromFiles, &current);
    if (!current.present && !current.solution) continue;
    if (startFromFiles) {
      if (!current.solution) {
        return Fail("level " + Printable(level->tag) + ": '" + Printable(level->outputPath) +
                    "' is no solution file of this level: " + current.problem +
                    "; move it away, or run without --resume and --keep-better");
      }
      // As if the search had found it: a program of equal rank enumerated
      // before it takes its place, as in a run that was never stopped.
      SetBest(*level, current.score, current.ordinal);
      if (current.score > 0) NoteBestSize(*level, current.size);
    }
    if (current.ofLevel) ProtectExistingFile(*level, CExistingFile{current.claimed});
  }
  return true;
}

// The size the candidate ordinal lies in, maxProgramSize + 1 past the end
// (7 when the counts are not known).
std::int64_t SizeOfOrdinal(const CSequencePlan& plan, std::int64_t ordinal) {
  if (!plan.Known()) return 7;
  if (static_cast<std::uint64_t>(ordinal) > plan.Total()) return std::max<std::int64_t>(7, plan.LastSize() + 1);
  return plan.SizeOf(static_cast<std::uint64_t>(ordinal));
}

// Writes the checkpoint every interval while the search runs, from the
// threads' published progress; takes no lock the workers take.
class CCheckpointKeeper {
 public:
  CCheckpointKeeper(std::string path, CCheckpoint base, const CSequencePlan& plan, const CThreadProgress* slots,
                    int threads, double every, std::int64_t firstSize)
      : path_(std::move(path)), base_(std::move(base)), plan_(plan), slots_(slots), threads_(threads), every_(every),
        firstSize_(firstSize), start_(std::chrono::steady_clock::now()), floor_(Done()) {}

  void Start() {
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!done_) {
        wake_.wait_for(lock, std::chrono::duration<double>(every_));
        if (done_) break;
        lock.unlock();
        Write(false, false);
        lock.lock();
      }
    });
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // The lowest progress of all threads: every candidate up to it is done.
  // Acquired: the improvements found up to it are visible with it.
  std::int64_t Done() const {
    std::int64_t done = slots_[0].done.load(std::memory_order_acquire);
    for (int t = 1; t < threads_; ++t) done = std::min(done, slots_[t].done.load(std::memory_order_acquire));
    return done;
  }

  // What the checkpoint may count as done: where improvements go to another
  // process to be written, only what that process holds.
  std::int64_t Recorded() const {
    const std::int64_t done = Done();
    // Nothing beyond what an earlier run finished needs confirming.
    if (done <= floor_) return done;
    return g_ClusterHooks.confirmedDone ? g_ClusterHooks.confirmedDone(done, floor_) : done;
  }

  // Where a run resumed from `done` goes on, so that it prints the banners
  // a run never stopped prints from there: the size the threads are in, or
  // the next one once that size is done to its end (the candidate ordinal
  // alone cannot tell, when sizes without candidates follow); never past
  // the size of done + 1, whose candidates are not all evaluated.
  std::int64_t ResumeSize(std::int64_t done, bool finished) const {
    if (!plan_.Known()) return finished ? std::max<std::int64_t>(firstSize_, g_Settings.maxProgramSize + 1) : 7;
    std::int64_t entered = slots_[0].size.load(std::memory_order_relaxed);
    for (int t = 1; t < threads_; ++t) entered = std::min(entered, slots_[t].size.load(std::memory_order_relaxed));
    if (entered == 0) return firstSize_;
    if (static_cast<std::uint64_t>(done) >= plan_.Before(entered + 1)) return entered + 1;
    return std::min(entered, SizeOfOrdinal(plan_, done + 1));
  }

  bool Write(bool finished, bool complain) {
    CCheckpoint checkpoint = base_;
    checkpoint.done = Recorded();
    // Their improvements may still be on their way to the files.
    FlushSolutionFiles();
    checkpoint.size = ResumeSize(checkpoint.done, finished);
    checkpoint.finished = finished;
    checkpoint.seconds =
        base_.seconds + std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string reason;
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (!WriteCheckpoint(path_, checkpoint, &reason)) {
      if (g_ConsoleLineHook) g_ConsoleLineHook(true);  // off a live status line
      if (complain || !warned_) Warn("cannot write the checkpoint '" + Printable(path_) + "': " + reason);
      if (g_ConsoleLineHook) g_ConsoleLineHook(false);
      warned_ = true;
      return false;
    }
    return true;
  }

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  CCheckpoint base_;
  const CSequencePlan& plan_;
  const CThreadProgress* slots_;
  int threads_;
  double every_;
  std::int64_t firstSize_;
  std::chrono::steady_clock::time_point start_;
  std::int64_t floor_;  // done before this run began
  std::thread thread_;
  std::mutex mutex_, writeMutex_;
  std::condition_variable wake_;
  bool done_ = false;
  bool warned_ = false;
};

// The end of the stop line: where the checkpoint is, or, when the last
// write failed (a full disk), what the checkpoint on disk holds.
std::string WhereToGoOn(const CCheckpointKeeper& keeper, bool written) {
  const std::string path = Printable(keeper.Path());
  if (written) return "the checkpoint is in '" + path + "'; go on with --resume";
  CCheckpoint onDisk;
  std::string reason;
  if (ReadCheckpoint(keeper.Path(), &onDisk, &reason)) {
    return "but the checkpoint could not be written: '" + path + "' still holds an earlier one, which goes on at "
           "size " + std::to_string(onDisk.size) + " after candidate " + std::to_string(onDisk.done) +
           "; go on with --resume, which searches the candidates after it again";
  }
  return "but the checkpoint could not be written, and there is none to resume from at '" + path + "' (" + reason +
         "); go on with --from-size " + std::to_string(keeper.ResumeSize(keeper.Recorded(), false)) + " --keep-better";
}

// On standard error when asked for or when a signal stopped the run (a
// plain run that ends keeps its standard error as it was), and as JSON.
void ReportSummary(const CRunOptions& o, const CRunSummary& summary) {
  if (!o.quiet && (o.stats || summary.stopSignal != 0)) {
    std::fputs(SummaryText(summary).c_str(), stderr);
    std::fflush(stderr);
  }
  std::string reason;
  if (!o.statsJson.empty() && !WriteSummaryJson(o.statsJson, summary, &reason)) {
    Warn("cannot write the statistics '" + Printable(o.statsJson) + "': " + reason);
  }
}

}  // namespace

bool LoadConfiguration(const CRunOptions& o) {
  try {
    LoadConfig(o.config.c_str(), o.configGiven ? FolderOf(o.config) : std::string());
    CheckSettings(o.config.c_str());
  } catch (const CStartupError& error) {
    if (error.onStdout()) {
      std::printf("%s\n", error.what());
      std::fflush(stdout);
      if (!error.detail().empty()) std::fprintf(stderr, "mpZorbel: %s\n", error.detail().c_str());
    } else {
      std::fprintf(stderr, "mpZorbel: %s\n", error.what());
    }
    return false;
  }
  return true;
}

int RunCommand(const CRunOptions& o) {
  if (o.threads > 0) omp_set_num_threads(o.threads);
  if (!LoadConfiguration(o)) return 1;
  // This computer's share: the command line's, then this process's of a job.
  if (!ApplyClusterOptions(o)) return 1;
  if (g_ClusterHooks.shareSearch && !g_ClusterHooks.shareSearch()) return 1;
  std::vector<std::string> tags;
  for (const auto& level : g_Levels) tags.push_back(level->tag);
  const std::string checkpointPath =
      (o.checkpoint.empty() ? DefaultCheckpointPath(o.config) : o.checkpoint) + g_ClusterHooks.checkpointSuffix;

  CSearchControl control;
  CCheckpoint base = CheckpointFor(g_Settings, tags);
  const bool counts = BuildSubtreeCounts(g_Settings) && SubtreeCountsReady(g_Settings);
  const CSequencePlan plan(g_Settings);
  if (o.resume) {
    CCheckpoint previous;
    std::string reason;
    bool missing = false;
    if (!ReadCheckpoint(checkpointPath, &previous, &reason, &missing)) {
      if (missing) {
        Fail("cannot resume: there is no checkpoint '" + Printable(checkpointPath) +
             "' (a run writes it when its search starts, every --checkpoint-every seconds and when it ends); "
             "to go on from the solution files instead, start again at the size the run was in (its last "
             "\"Testing N byte programs.\" line): mpZorbel --from-size N --keep-better");
        return 1;
      }
      Fail("cannot resume: the checkpoint '" + Printable(checkpointPath) + "' " +
           (reason.rfind("cannot", 0) == 0 || reason.rfind("is ", 0) == 0 ? reason : "is unreadable: " + reason));
      return 1;
    }
    const std::string mismatch = CheckpointMismatch(previous, g_Settings, tags);
    if (!mismatch.empty()) {
      Fail("cannot resume from '" + Printable(checkpointPath) + "': it belongs to another search: " + mismatch);
      return 1;
    }
    if (!counts && previous.done > 0) {
      Fail("cannot resume: these limits are too large to count the candidates up to the checkpoint");
      return 1;
    }
    const std::string problem = CheckpointProgressProblem(previous, plan, g_Settings.maxProgramSize);
    if (!problem.empty()) {
      Fail("cannot resume from '" + Printable(checkpointPath) + "': its place in the search is impossible (" +
           problem + "); it was edited or damaged");
      return 1;
    }
    control.doneUpTo = previous.done;
    // Where the stopped run would have gone on: its banners from there are
    // those of a run never stopped, empty sizes included.
    control.firstSize = previous.size;
    base.seconds = previous.seconds;
  } else if (o.fromSize > 0) {
    if (!counts && o.fromSize > 7) {
      Fail("cannot start at size " + std::to_string(o.fromSize) + ": these limits are too large to count the "
           "candidates before it");
      return 1;
    }
    control.firstSize = o.fromSize;
  }
  CJournal journal;
  std::string journalProblem;
  if (!o.journal.empty() && !journal.Open(o.journal, &journalProblem)) {
    Fail("the journal '" + Printable(o.journal) + "' " + journalProblem);
    return 1;
  }
  // Only the writer of a job reads the files back; the others learn its scores.
  if (g_ClusterHooks.writer && !ReadExistingFiles(o.resume || o.keepBetter)) return 1;
  // A checkpoint being written when its run was killed: the file it was to
  // replace is whole, the rest is of no use.
  for (const std::string& leftover : DeadLeftovers(checkpointPath)) std::remove(leftover.c_str());

  InstallStopSignals();
  // Before the cluster's exchange starts: its thread reports other processes'
  // improvements from then on, and each of them belongs in the journal.
  RecordImprovements(o.journal.empty() ? nullptr : &journal);
  if (g_ClusterHooks.beforeSearch && !g_ClusterHooks.beforeSearch()) {
    StopRecordingImprovements();
    return 1;
  }
  const int threads = omp_get_max_threads();
  std::unique_ptr<CThreadProgress[]> slots(new CThreadProgress[static_cast<std::size_t>(threads)]);
  const std::int64_t start = counts ? std::max<std::int64_t>(control.doneUpTo, static_cast<std::int64_t>(
                                                                  CandidatesBeforeSize(g_Settings, control.firstSize)))
                                    : 0;
  for (int t = 0; t < threads; ++t) slots[t].done.store(start, std::memory_order_relaxed);
  control.progress = slots.get();
  CCheckpointKeeper keeper(checkpointPath, base, plan, slots.get(), threads, o.checkpointEvery, control.firstSize);
  // From the start on, a run killed at any moment can be resumed.
  keeper.Write(false, true);
  // A plain run shows lines only after --progress-every seconds, so its
  // standard error stays as it was for short runs.
  CRunMonitor monitor(plan, slots.get(), threads, o.quiet ? EProgressMode::kNever : o.progress, o.progressEvery,
                      o.progressGiven);
  monitor.Start();
  keeper.Start();
  int status = RunParallelSearch(control);
  if (g_ClusterHooks.afterSearch) status = g_ClusterHooks.afterSearch(status);
  keeper.Stop();
  monitor.Stop();
  StopRecordingImprovements();
  if (o.stats && !o.quiet) PrintSearchCounters();
  const int signal = StopSignal();
  if (status == 0) ReportSummary(o, SummaryOf(monitor, g_SearchStats, threads, signal));
  // Every run that ends leaves its checkpoint, so that it can be extended.
  const bool written = status == 0 && keeper.Write(signal == 0, true);
  if (signal != 0) {
    std::fprintf(stderr, "mpZorbel: stopped by signal %d; every candidate up to %lld is done; %s\n", signal,
                 static_cast<long long>(keeper.Recorded()), WhereToGoOn(keeper, written).c_str());
    return StopStatus(signal);
  }
  return status;
}
