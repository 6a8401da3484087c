// The thread that writes the checkpoint (commands/checkpoint.h) every
// interval while the search runs, from the threads' published progress, and
// the last one when it ends. It takes no lock the search threads take.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/checkpoint.h"

class CRunMonitor;
class CSequencePlan;
struct CRunContext;
struct CThreadProgress;

// "<config folder>/<config name without its extension>.checkpoint".
std::string DefaultCheckpointPath(const std::string& config);

// The size the candidate ordinal lies in, maxProgramSize + 1 past the end
// (7 when the counts are not known).
std::int64_t SizeOfOrdinal(const CSequencePlan& plan, std::int64_t ordinal);

class CCheckpointKeeper {
 public:
  // The monitor tells which sizes the run has ended, for the history;
  // firstSize is where this run's search begins. The run's cluster
  // confirms what a process that does not write may count as done, and its
  // console hook keeps warnings off a live status line.
  CCheckpointKeeper(CRunContext& run, std::string path, CCheckpoint base, const CSequencePlan& plan,
                    const CThreadProgress* slots, int threads, double every, const CRunMonitor& monitor,
                    std::int64_t firstSize);

  void Start();
  void Stop();

  // The lowest progress of all threads: every candidate up to it is done.
  // Acquired: the improvements found up to it are visible with it.
  std::int64_t Done() const;
  // What the checkpoint may count as done: where improvements go to another
  // process to be written, only what that process holds.
  std::int64_t Recorded() const;
  // Where a run resumed from `done` goes on, so that it prints the banners
  // a run never stopped prints from there: the size the threads are in, or
  // the next one once that size is done to its end (the candidate ordinal
  // alone cannot tell, when sizes without candidates follow); never past
  // the size of done + 1, whose candidates are not all evaluated.
  std::int64_t ResumeSize(std::int64_t done, bool finished) const;

  // Writes the checkpoint now; on failure warns once, or every time when
  // complain is set.
  bool Write(bool finished, bool complain);
  // Checkpoints this run went on from instead of its own: removed once its
  // own is on disk, which holds what they held.
  void RemoveAfterFirstWrite(std::vector<std::string> paths) { superseded_ = std::move(paths); }

  const std::string& Path() const { return path_; }

 private:
  // The sizes done before this run, then those this run has ended up to
  // `done`. A size that spans a stop gets the time of every run in it: the
  // search time since the last size done.
  std::vector<CSizeDone> History(std::int64_t done) const;
  // Some thread has entered its first size.
  bool Begun() const;

  CRunContext& run_;
  std::string path_;
  CCheckpoint base_;
  const CSequencePlan& plan_;
  const CThreadProgress* slots_;
  int threads_;
  double every_;
  const CRunMonitor& monitor_;
  std::int64_t firstSize_;
  std::chrono::steady_clock::time_point start_;
  std::int64_t floor_;  // done before this run began
  std::thread thread_;
  std::mutex mutex_, writeMutex_;
  std::condition_variable wake_;
  bool done_ = false;
  bool warned_ = false;
  std::vector<std::string> superseded_;
};
