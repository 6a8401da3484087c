#include "commands/run_command.h"

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/cluster_hooks.h"
#include "app/config.h"
#include "app/driver.h"
#include "app/report.h"
#include "app/resources.h"
#include "commands/checkpoint.h"
#include "commands/checkpoint_keeper.h"
#include "commands/cluster.h"
#include "commands/existing_files.h"
#include "commands/journal.h"
#include "commands/options.h"
#include "commands/progress.h"
#include "commands/run_files.h"
#include "commands/run_lock.h"
#include "commands/run_summary.h"
#include "commands/stop_signals.h"
#include "core/diagnostics.h"
#include "core/files.h"
#include "core/printable.h"
#include "core/settings.h"
#include "core/startup_error.h"
#include "level/zorbel_level.h"
#include "search/subtree_counts.h"
#include "app/run_context.h"

std::string CheckpointPathOf(const std::string& config, const std::string& checkpoint) {
  return checkpoint.empty() ? DefaultCheckpointPath(config) : checkpoint;
}

bool LoadConfiguration(const CSharedOptions& o, const CWarningOutput& warnings) {
  try {
    LoadConfig(o.config.c_str(), o.configGiven ? FolderOf(o.config) : std::string(), warnings);
    CheckSettings(o.config.c_str(), warnings);
  } catch (const CStartupError& error) {
    if (error.onStdout()) {
      std::printf("%s\n", error.what());
      std::fflush(stdout);
      if (!error.detail().empty()) SayError(error.detail());
    } else {
      SayError(error.what());
    }
    return false;
  }
  return true;
}

namespace {

// What the run decides before any thread starts: where it begins in the
// candidate sequence, where its checkpoint is, and the journal it appends to.
struct CRunPlan {
  std::string checkpointPath;
  std::string statsJsonPath;  // "" without --stats-json
  CCheckpoint base;  // the identity of this search, and the time of the runs before
  bool counted = false;  // the subtree counts are ready: positions in the sequence are exact
  std::unique_ptr<CSequencePlan> sequence;
  CSearchControl control;
  // The checkpoints of a job's processes that this run went on from
  // instead: its own, once written, holds all they held.
  std::vector<std::string> superseded;
  CJournal journal;
  bool journaling = false;
  CRunLock lock;  // over the run's files, until the run ends
  int failure = 1;  // the exit status when the plan cannot be made: 2 for a usage error
};

// The configuration, this computer's share, the checkpoint to go on from,
// the first size, the journal and the existing solution files. False after
// a message on standard error.
// The options that choose what a run searches or writes, beyond the
// configuration: where it starts, from what, and which files it writes.
// Threads, progress and the checkpoint interval may differ between the
// processes of a job; these may not.
std::string SearchOptionsText(const CRunOptions& o) {
  std::string text;
  auto line = [&text](const char* name, const std::string& value) { text += std::string(name) + " " + value + "\n"; };
  line("--resume", o.resume ? "yes" : "no");
  line("--keep-better", o.keepBetter ? "yes" : "no");
  line("--from-size", o.fromSize > 0 ? std::to_string(o.fromSize) : "(none)");
  line("--computers", o.share.computers > 0 ? std::to_string(o.share.computers) : "(none)");
  line("--computer-id", o.share.computerId >= 0 ? std::to_string(o.share.computerId) : "(none)");
  line("--computer-id-from-env", o.share.computerIdFromEnv ? "yes" : "no");
  line("--each-process-searches", o.eachProcessSearches ? "yes" : "no");
  line("--checkpoint", o.checkpoint.empty() ? "(none)" : "'" + Printable(o.checkpoint) + "'");
  line("--stats-json", o.statsJson.empty() ? "(none)" : "'" + Printable(o.statsJson) + "'");
  line("--journal", o.journal.empty() ? "(none)" : "'" + Printable(o.journal) + "'");
  return text;
}

// Why --resume cannot go on from this checkpoint, read from the plan's
// path, under the current settings; "" when it can.
std::string ResumeProblem(const CRunPlan& plan, const CCheckpoint& previous, const std::vector<std::string>& tags) {
  const std::string mismatch = CheckpointMismatch(previous, g_Settings, tags);
  if (!mismatch.empty()) {
    return "cannot resume from '" + Printable(plan.checkpointPath) + "': it belongs to another search: " + mismatch;
  }
  if (!plan.counted && previous.done > 0) {
    return "cannot resume: these limits are too large to count the candidates up to the checkpoint";
  }
  const std::string problem = CheckpointProgressProblem(previous, *plan.sequence, g_Settings.maxProgramSize);
  if (!problem.empty()) {
    return "cannot resume from '" + Printable(plan.checkpointPath) + "': its place in the search is impossible (" +
           problem + "); it was edited or damaged";
  }
  return "";
}

// A job on one machine whose process 0 searches for all goes on from the
// checkpoints its processes wrote when each searched its own share: from
// the least advanced, up to which every candidate of every share is done
// (the others' candidates after it are evaluated again, which changes no
// result). Each must belong to this search; the merged one has the
// configured computer's identity and shares, as if it had written it.
// Their paths are added to `paths`.
bool ResumeFromProcessCheckpoints(const CRunPlan& plan, const std::vector<std::string>& tags,
                                  const std::vector<std::pair<std::int32_t, std::int32_t>>& shares,
                                  CCheckpoint* merged, std::string* reason, std::vector<std::string>* paths) {
  for (std::size_t r = 0; r < shares.size(); ++r) {
    const std::string path = plan.checkpointPath + ComputerSuffix(shares[r].second);
    CCheckpoint one;
    std::string why;
    bool missing = false;
    if (!ReadCheckpoint(path, &one, &why, &missing)) {
      *reason = missing ? "cannot resume: there is no checkpoint '" + Printable(plan.checkpointPath) + "', nor '" +
                              Printable(path) + "' of process " + std::to_string(r) +
                              " (a job on one machine writes the first, one whose every process searches its own "
                              "share the second); to go on from the solution files instead, start again at the "
                              "size the run was in: --from-size N --keep-better"
                        : "cannot resume: the checkpoint '" + Printable(path) + "' " + why;
      return false;
    }
    CSettings share = g_Settings;
    share.computersCount = shares[r].first;
    share.computerId = shares[r].second;
    const std::string mismatch = CheckpointMismatch(one, share, tags);
    if (!mismatch.empty()) {
      *reason = "cannot resume from '" + Printable(path) + "': it belongs to another search: " + mismatch;
      return false;
    }
    if (r == 0 || one.done < merged->done) *merged = one;
    paths->push_back(path);
  }
  merged->computersCount = g_Settings.computersCount;
  merged->computerId = g_Settings.computerId;
  for (CSizeDone& size : merged->history) {
    size.candidates = plan.sequence->Share(plan.sequence->Before(size.size), plan.sequence->Before(size.size + 1));
  }
  return true;
}

// What --resume goes on from: the run's own checkpoint or, where there is
// none, for process 0 of a job searched for all, its processes' own, whose
// paths `ofProcesses` gets. False with the whole reason when neither can be
// read.
bool ReadResumePoint(const CRunPlan& plan, const std::vector<std::string>& tags, const CClusterHooks& cluster,
                     CCheckpoint* previous, std::string* reason, std::vector<std::string>* ofProcesses) {
  bool missing = false;
  if (ReadCheckpoint(plan.checkpointPath, previous, reason, &missing)) return true;
  if (missing && !cluster.processShares.empty()) {
    return ResumeFromProcessCheckpoints(plan, tags, cluster.processShares, previous, reason, ofProcesses);
  }
  const std::string path = Printable(plan.checkpointPath);
  if (missing) {
    *reason = "cannot resume: there is no checkpoint '" + path +
              "' (a run writes it once its search has begun, every --checkpoint-every seconds and when it "
              "ends); to go on from the solution files instead, start again at the size the run was in "
              "(its last \"Testing N byte programs.\" line): mpZorbel --from-size N --keep-better";
  } else {
    *reason = "cannot resume: the checkpoint '" + path + "' " +
              (reason->rfind("cannot", 0) == 0 || reason->rfind("is ", 0) == 0 ? *reason
                                                                               : "is unreadable: " + *reason);
  }
  return false;
}

bool PlanRun(const CRunOptions& o, CRunContext& run, CRunPlan* plan) {
  if (o.threads > 0) omp_set_num_threads(o.threads);
  run.cluster.searchOptions = SearchOptionsText(o);
  if (!LoadConfiguration(o, CWarningOutput{nullptr, run.cluster.writer})) return false;
  // This computer's share: the command line's, then this process's of a job.
  plan->failure = ApplyClusterOptions(o.share);
  if (plan->failure != 0) return false;
  plan->failure = 1;
  // A size the configuration never reaches: the command line is wrong.
  if (o.fromSize > 0 && o.fromSize > g_Settings.maxProgramSize) {
    plan->failure = 2;
    return FailWith("--from-size " + std::to_string(o.fromSize) + " is above MaxProgramSize " +
                    std::to_string(g_Settings.maxProgramSize) + " of '" + Printable(o.config) +
                    "': there is no size to search");
  }
  run.cluster.eachProcessSearches = o.eachProcessSearches;
  if (run.cluster.shareSearch && !run.cluster.shareSearch()) return false;
  // A process whose share process 0 searches touches no file.
  if (!run.cluster.searches) return true;
  // Every thread the run will have, known to be allowed before anything is
  // touched: the search's, and the checkpoint keeper, the progress monitor,
  // the solution file writer and a job's messenger.
  std::string threadProblem;
  if (!ThreadsAllowed(omp_get_max_threads(), 4, &threadProblem)) return FailWith(threadProblem);
  std::vector<std::string> tags;
  for (const auto& level : g_Levels) tags.push_back(level->tag);
  plan->checkpointPath = CheckpointPathOf(o.config, o.checkpoint) + run.cluster.computerSuffix;
  const std::string& checkpointPath = plan->checkpointPath;
  if (!o.statsJson.empty()) plan->statsJsonPath = o.statsJson + run.cluster.computerSuffix;
  // Every file of the run checked, and locked against a second run, before
  // any is touched.
  if (!PrepareRunFiles(o, checkpointPath, plan->statsJsonPath, run.cluster.writer, &plan->lock)) return false;

  plan->base = CheckpointFor(g_Settings, tags);
  plan->counted = BuildSubtreeCounts(g_Settings) && SubtreeCountsReady(g_Settings);
  plan->sequence.reset(new CSequencePlan(g_Settings));
  CSearchControl& control = plan->control;
  if (o.resume) {
    CCheckpoint previous;
    std::string reason;
    if (!ReadResumePoint(*plan, tags, run.cluster, &previous, &reason, &plan->superseded)) return FailWith(reason);
    const std::string problem = ResumeProblem(*plan, previous, tags);
    if (!problem.empty()) return FailWith(problem);
    control.doneUpTo = previous.done;
    // Where the stopped run would have gone on: its banners from there are
    // those of a run never stopped, empty sizes included.
    control.firstSize = previous.size;
    // Candidates of that size are done: the stopped run printed its banner.
    control.firstBannerShown = plan->counted && static_cast<std::uint64_t>(previous.done) >
                                                    CandidatesBeforeSize(g_Settings, previous.size);
    plan->base.seconds = previous.seconds;
    plan->base.history = previous.history;
  } else if (o.fromSize == 0 && !o.keepBetter) {
    // A plain run over a stopped run's checkpoint would replace it as soon
    // as its search began: a forgotten --resume would cost that run its
    // place, hours or days of search. --from-size and --keep-better say
    // where to start, and go on.
    CCheckpoint previous;
    std::string reason;
    std::vector<std::string> ofProcesses;
    const bool read = ReadResumePoint(*plan, tags, run.cluster, &previous, &reason, &ofProcesses);
    if (read && !previous.finished && previous.done > 0 && ResumeProblem(*plan, previous, tags).empty()) {
      const bool ofJob = !ofProcesses.empty();
      std::string named;
      for (const std::string& path : ofJob ? ofProcesses : std::vector<std::string>{checkpointPath}) {
        named += (named.empty() ? "'" : ", '") + Printable(path) + "'";
      }
      return FailWith((ofJob ? "the checkpoints " + named + " hold" : "the checkpoint " + named + " holds") +
                      " a stopped run of this search (every candidate up to " + std::to_string(previous.done) +
                      " done, in size " + std::to_string(previous.size) + "), which a run without --resume would " +
                      (ofJob ? "start again" : "replace") +
                      ": go on with --resume; to start the search anew, move the checkpoint away first");
    }
  } else if (o.fromSize > 0) {
    if (!plan->counted && o.fromSize > 7) {
      return FailWith("cannot start at size " + std::to_string(o.fromSize) +
                      ": these limits are too large to count the candidates before it");
    }
    control.firstSize = o.fromSize;
  }
  std::string journalProblem;
  if (!o.journal.empty()) {
    if (!plan->journal.Open(o.journal, &journalProblem)) {
      return FailWith("the journal '" + Printable(o.journal) + "' " + journalProblem);
    }
    plan->journaling = true;
  }
  // Only the writer of a job reads the files back; the others learn its scores.
  if (run.cluster.writer && !ReadExistingFiles(run, o.resume || o.keepBetter)) return false;
  // A checkpoint being written when its run was killed: the file it was to
  // replace is whole, the rest is of no use.
  for (const std::string& leftover : DeadTemporaryFiles(checkpointPath)) std::remove(leftover.c_str());
  return true;
}

// Who watches the search while it runs: every thread's published progress,
// the checkpoint keeper and the progress monitor that read it.
struct CRunWatch {
  CRunWatch(const CRunOptions& o, CRunContext& run, const CRunPlan& plan, int threadCount)
      : threads(threadCount),
        slots(new CThreadProgress[static_cast<std::size_t>(threadCount)]),
        // A plain run shows lines only after --progress-every seconds, so its
        // standard error stays as it was for short runs.
        // In a job the writer speaks for every process.
        monitor(run, *plan.sequence, StartedSlots(plan), threadCount,
                o.quiet || !run.cluster.writer ? EProgressMode::kNever : o.progress, o.progressEvery,
                o.progressGiven),
        keeper(run, plan.checkpointPath, plan.base, *plan.sequence, slots.get(), threadCount, o.checkpointEvery,
               monitor, plan.control.firstSize) {}

  // Every slot starts where the run starts: the monitor's start and the
  // keeper's floor are read from them.
  CThreadProgress* StartedSlots(const CRunPlan& plan) {
    const std::int64_t start =
        plan.counted ? std::max<std::int64_t>(plan.control.doneUpTo, static_cast<std::int64_t>(CandidatesBeforeSize(
                                                                         g_Settings, plan.control.firstSize)))
                     : 0;
    for (int t = 0; t < threads; ++t) slots[t].done.store(start, std::memory_order_relaxed);
    return slots.get();
  }

  int threads;
  std::unique_ptr<CThreadProgress[]> slots;
  CRunMonitor monitor;
  CCheckpointKeeper keeper;
};

// The search with its watchers around it; returns its exit status.
int RunWatched(CRunContext& run, CRunPlan* plan, CRunWatch* watch) {
  plan->control.progress = watch->slots.get();
  run.publishedThreads.store(watch->threads, std::memory_order_relaxed);
  run.publishedSlots.store(watch->slots.get(), std::memory_order_release);
  watch->monitor.Start();
  watch->keeper.RemoveAfterFirstWrite(plan->superseded);
  watch->keeper.Start();
  int status = RunParallelSearch(run, plan->control);
  if (run.cluster.afterSearch) status = run.cluster.afterSearch(status);
  watch->keeper.Stop();
  watch->monitor.Stop();
  run.publishedSlots.store(nullptr, std::memory_order_release);
  return status;
}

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
         "); go on with --from-size " + std::to_string(keeper.ResumeSize(keeper.Recorded(), false)) +
         " --keep-better";
}

// The closing line of a run some of whose best programs could not be
// written: which levels, in the configuration's order. False when there
// are any.
bool AllBestsOnDisk(const CRunContext& run) {
  const std::vector<const CZorbelLevel*> missing = LevelsNotOnDisk(run);
  if (missing.empty()) return true;
  std::string tags;
  for (const auto& level : g_Levels) {
    if (std::find(missing.begin(), missing.end(), level.get()) == missing.end()) continue;
    tags += (tags.empty() ? "" : ", ") + Printable(level->tag);
  }
  SayError("the best program of " + std::to_string(missing.size()) + (missing.size() == 1 ? " level" : " levels") +
           " is not on disk: " + tags + "; each is on standard error above, in its line \"cannot write solution "
           "file\"");
  return false;
}

// The counters, the summary, the last checkpoint and the word on a stop.
int FinishRun(const CRunOptions& o, const CRunContext& run, const CRunPlan& plan, CRunWatch* watch, int status) {
  if (o.stats && !o.quiet) PrintSearchCounters(run.stats);
  const int signal = StopSignal();
  if (status == 0) ReportSummary(o, plan.statsJsonPath, SummaryOf(watch->monitor, run, watch->threads, signal));
  // Every run that ends leaves its checkpoint, so that it can be extended.
  const bool written = status == 0 && watch->keeper.Write(signal == 0, true);
  const bool onDisk = AllBestsOnDisk(run);
  if (signal != 0) {
    SayError("stopped by signal " + std::to_string(signal) + "; every candidate up to " +
             std::to_string(watch->keeper.Recorded()) + " is done; " + WhereToGoOn(watch->keeper, written));
    return StopStatus(signal);
  }
  return status == 0 && !onDisk ? kStatusNotOnDisk : status;
}

}  // namespace

int RunCommand(const CRunOptions& o, CRunContext& run) {
  // Before the start-up, which can take seconds (the counts of a large
  // search, thousands of levels): a stop that comes meanwhile ends the run
  // before its first candidate, with its checkpoint, instead of killing it.
  InstallStopSignals(run);
  CRunPlan plan;
  if (!PlanRun(o, run, &plan)) return plan.failure;

  // Before the cluster's exchange starts: its thread reports other processes'
  // improvements from then on, and each of them belongs in the journal.
  RecordImprovements(run.hooks, plan.journaling ? &plan.journal : nullptr);
  if (run.cluster.beforeSearch && !run.cluster.beforeSearch()) {
    StopRecordingImprovements(run.hooks);
    return 1;
  }
  if (!run.cluster.searches) {
    // Process 0 searches this process's share: wait for the job's end. A
    // stop here stops the job, whose checkpoint process 0 writes.
    const int status = run.cluster.afterSearch ? run.cluster.afterSearch(0) : 0;
    StopRecordingImprovements(run.hooks);
    const int signal = StopSignal();
    return status == 0 && signal != 0 ? StopStatus(signal) : status;
  }
  CRunWatch watch(o, run, plan, omp_get_max_threads());
  const int status = RunWatched(run, &plan, &watch);
  StopRecordingImprovements(run.hooks);
  if (run.cluster.writer) RemoveKeptFilesNoBetter(run);

  return FinishRun(o, run, plan, &watch, status);
}
