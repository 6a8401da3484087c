/*
 * Saves the progress of a running search at intervals, so that a later run can go on from it.
 * Workers publish their size and ordinal in slots, and a thread begun by Start reads these and
 * calls Write, until Stop ends it. Write lowers the progress to what all threads have finished,
 * has the solution files flushed, derives the resume size and history, and replaces the file. It
 * starts from the unchanged base checkpoint each time, so repeated writes do not add time twice.
 */
#include "commands/checkpoint_keeper.h"

#include <algorithm>
#include <cstdio>

#include "app/cluster_hooks.h"
#include "app/console.h"
#include "app/driver.h"
#include "app/report.h"
#include "commands/progress.h"
#include "core/diagnostics.h"
#include "core/files.h"
#include "core/printable.h"
#include "core/settings.h"
#include "app/run_context.h"

// Only the last extension goes: "run.ini" gives "run.checkpoint". A name that merely starts with a
// dot keeps it, or nothing would be left.
std::string DefaultCheckpointPath(const std::string& config) {
  std::string name = FileNameOf(config);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  const std::string folder = FolderOf(config);
  return (folder.empty() ? "" : folder + "/") + name + ".checkpoint";
}

// The ordinal must not be negative, as the cast would make it huge. One past the last candidate
// gives the size after the last, and never less than 7.
std::int64_t SizeOfOrdinal(const CSequencePlan& plan, std::int64_t ordinal) {
  if (!plan.Known()) return 7;
  if (static_cast<std::uint64_t>(ordinal) > plan.Total()) return std::max<std::int64_t>(7, plan.LastSize() + 1);
  return plan.SizeOf(static_cast<std::uint64_t>(ordinal));
}

// The slots must already hold the resumed ordinals, because Done() reads them here to set floor_.
// There must be at least one thread, and slots_ and threads_ must be initialized before floor_.
CCheckpointKeeper::CCheckpointKeeper(CRunContext& run, std::string path, CCheckpoint base,
                                     const CSequencePlan& plan, const CThreadProgress* slots, int threads, double every,
                                     const CRunMonitor& monitor, std::int64_t firstSize)
    : run_(run), path_(std::move(path)), base_(std::move(base)), plan_(plan), slots_(slots), threads_(threads),
      every_(every), monitor_(monitor), firstSize_(firstSize), start_(std::chrono::steady_clock::now()),
      floor_(Done()) {}

std::vector<CSizeDone> CCheckpointKeeper::History(std::int64_t done) const {
  std::vector<CSizeDone> history = base_.history;
  double lastEnd = HistorySeconds(base_);
  for (const CSizeEnd& end : monitor_.EndedSizes()) {
    const std::uint64_t first = plan_.Before(end.size), last = plan_.Before(end.size + 1);
    // Stopping at the first size not wholly done relies on the monitor listing sizes in increasing
    // order.
    if (done < 0 || last > static_cast<std::uint64_t>(done)) break;
    if (!history.empty() && end.size <= history.back().size) continue;
    const double at = base_.seconds + end.at;
    // Time spent in this size by earlier runs is included. With 100 seconds in the base, 90 of
    // them in its history, and an end 25 seconds into this run, the size gets 125 - 90 = 35.
    history.push_back(CSizeDone{end.size, plan_.Share(first, last), std::max(0.0, at - lastEnd), end.wallTime});
    lastEnd = std::max(lastEnd, at);
  }
  return history;
}

void CCheckpointKeeper::Start() {
  thread_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(mutex_);
    // The first checkpoint as soon as the search has begun, so that a run
    // killed at any moment can be resumed; not before, since a run whose
    // threads or memory cannot be had leaves every file as it was.
    while (!done_ && !Begun()) wake_.wait_for(lock, std::chrono::milliseconds(20));
    if (!done_) {
      // The mutex is released while writing, so Stop can set done_ without waiting for the disk.
      // The loop tests done_ again after locking, so a wake-up sent meanwhile is not lost.
      lock.unlock();
      Write(false, true);
      lock.lock();
    }
    while (!done_) {
      wake_.wait_for(lock, std::chrono::duration<double>(every_));
      // A stop ends the loop without a last write. A spurious wake-up merely writes early.
      if (done_) break;
      lock.unlock();
      Write(false, false);
      lock.lock();
    }
  });
}

void CCheckpointKeeper::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  // Waits for a write in progress. A second call, or one without Start, finds nothing to join.
  if (thread_.joinable()) thread_.join();
}

bool CCheckpointKeeper::Begun() const {
  for (int t = 0; t < threads_; ++t) {
    if (slots_[t].size.load(std::memory_order_relaxed) != 0) return true;
  }
  return false;
}

// The slowest thread decides: with slots at 120, 90 and 150 only 90 is done by all.
std::int64_t CCheckpointKeeper::Done() const {
  std::int64_t done = slots_[0].done.load(std::memory_order_acquire);
  for (int t = 1; t < threads_; ++t) done = std::min(done, slots_[t].done.load(std::memory_order_acquire));
  return done;
}

std::int64_t CCheckpointKeeper::Recorded() const {
  const std::int64_t done = Done();
  // Nothing beyond what an earlier run finished needs confirming.
  if (done <= floor_) return done;
  // In a cluster the hook may hold the value back until others have confirmed it.
  return run_.cluster.confirmedDone ? run_.cluster.confirmedDone(done, floor_) : done;
}

std::int64_t CCheckpointKeeper::ResumeSize(std::int64_t done, bool finished) const {
  if (!plan_.Known()) return finished ? std::max<std::int64_t>(firstSize_, g_Settings.maxProgramSize + 1) : 7;
  std::int64_t entered = slots_[0].size.load(std::memory_order_relaxed);
  for (int t = 1; t < threads_; ++t) entered = std::min(entered, slots_[t].size.load(std::memory_order_relaxed));
  // A slot still at 0 means that a thread has not entered any size.
  if (entered == 0) return firstSize_;
  if (static_cast<std::uint64_t>(done) >= plan_.Before(entered + 1)) return entered + 1;
  // The recorded ordinal can lag behind the sizes entered, and then the smaller size is the one to
  // resume.
  return std::min(entered, SizeOfOrdinal(plan_, done + 1));
}

bool CCheckpointKeeper::Write(bool finished, bool complain) {
  CCheckpoint checkpoint = base_;
  checkpoint.done = Recorded();
  // Their improvements may still be on their way to the files.
  FlushSolutionFiles(run_);
  checkpoint.size = ResumeSize(checkpoint.done, finished);
  checkpoint.finished = finished;
  checkpoint.seconds =
      base_.seconds + std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  checkpoint.history = History(checkpoint.done);
  std::string reason;
  std::lock_guard<std::mutex> lock(writeMutex_);
  if (!WriteCheckpoint(path_, checkpoint, &reason)) {
    if (run_.hooks.consoleLine) run_.hooks.consoleLine(true);  // off a live status line
    if (complain || !warned_) SayWarning("cannot write the checkpoint '" + Printable(path_) + "': " + reason);
    if (run_.hooks.consoleLine) run_.hooks.consoleLine(false);
    warned_ = true;
    return false;
  }
  // These files go only once the new checkpoint is in place. After a failed write they stay listed
  // for the next attempt.
  for (const std::string& path : superseded_) std::remove(path.c_str());
  superseded_.clear();
  return true;
}
