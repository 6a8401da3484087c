#include "app/report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/diagnostics.h"
#include "app/console.h"
#include "core/files.h"
#include "core/printable.h"
#include "eval/solution_file.h"
#include "level/zorbel_level.h"
#include "app/run_context.h"

namespace {

bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

void NoteWritten(CReporterState& state, const CZorbelLevel& level, bool written) {
  std::lock_guard<std::mutex> lock(state.unwrittenMutex);
  if (written) {
    state.unwritten.erase(&level);
  } else {
    state.unwritten.insert(&level);
  }
}

// Moves the file at the level's Output to a free "<output>.prev" name before
// the first replacement of this run, when it is worth keeping. False with
// the reason when it is worth keeping and cannot be moved: the file must
// then not be replaced.
bool KeepExistingFile(CReporterState& state, const CRunHooks& hooks, const CZorbelLevel& level, std::int32_t score,
                      std::string* error) {
  std::lock_guard<std::mutex> lock(state.existingMutex);
  const auto found = state.existing.find(&level);
  if (found == state.existing.end()) return true;
  const CExistingFile file = found->second;
  if (file.score <= score) {
    state.existing.erase(found);
    return true;
  }
  std::string kept = level.outputPath + ".prev";
  for (int n = 2; Exists(kept); ++n) kept = level.outputPath + ".prev." + std::to_string(n);
  if (std::rename(level.outputPath.c_str(), kept.c_str()) != 0) {
    // Still to be kept: the next program tries again.
    *error = "the earlier solution file (score " + std::to_string(file.score) + ") cannot be kept as '" +
             Printable(kept) + "' (" + std::strerror(errno) + "), so it is not replaced";
    return false;
  }
  state.existing.erase(found);
  // Messages come off a live status line.
  if (hooks.consoleLine) hooks.consoleLine(true);
  state.kept.push_back({&level, kept, file.score});
  SayError("level " + Printable(level.tag) + ": kept the earlier solution file (score " +
           std::to_string(file.score) + ") as '" + Printable(kept) + "' before replacing it with score " +
           std::to_string(score) + "; --keep-better starts every level from its existing file");
  if (hooks.consoleLine) hooks.consoleLine(false);
  return true;
}

// Keeps an earlier file worth keeping, then replaces the level's file; a
// file that cannot be written leaves the program on standard error, and the
// level among those whose best is not on disk.
void WriteLevelFile(CReporterState& state, const CRunHooks& hooks, const CZorbelLevel& level, std::int32_t score,
                    const CProgramLines& lines) {
  std::string error;
  const bool written =
      KeepExistingFile(state, hooks, level, score, &error) && WriteSolutionFile(level, score, lines, &error);
  NoteWritten(state, level, written);
  if (written) return;
  // The search goes on; the candidate is kept on the console instead.
  if (hooks.consoleLine) hooks.consoleLine(true);  // off a live status line
  SayError("cannot write solution file '" + Printable(level.outputPath) + "' for level " + Printable(level.tag) +
           ": " + error + "; score " + std::to_string(score) + ", program: " + lines.body + " | " + lines.main);
  if (hooks.consoleLine) hooks.consoleLine(false);
}

}  // namespace

// Writes solution files on a thread of its own while a search runs. A file
// is flushed to disk twice (the file, then its folder), which takes far
// longer than finding the next improvement at small sizes: done under the
// report lock, it held up every thread, and on one thread it was a sixth of
// a short run. A level improved again before its file was written is
// written once, with its newest program. Each program queued carries a
// number; Flush returns once every one queued before it is in its file,
// which is what a checkpoint must wait for before it counts those
// candidates as done.
class CSolutionWriter {
 public:
  // The files it writes are looked after in state, the reporter's of the
  // run that holds the writer.
  explicit CSolutionWriter(CReporterState& state) : state_(state) {}

  void Start(const CRunHooks& hooks) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable()) return;
    hooks_ = &hooks;
    taking_ = true;
    leave_ = false;
    thread_ = std::thread([this] { Loop(); });
  }

  // Writes what is queued, then goes back to writing files at once.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!thread_.joinable()) return;
      leave_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  // False when no writer runs: the caller writes the file itself. A writer
  // that is stopping still takes files until it has written its last one,
  // so that a file written at once never meets, nor is overtaken by, an
  // older program of the same level still in the writer's hands.
  bool Queue(const CZorbelLevel& level, std::int32_t score, const CProgramLines& lines, std::int64_t ordinal) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!taking_) return false;
    CJob& job = pending_[&level];
    if (job.oldest == 0) {
      job.oldest = ++queued_;
      job.firstOrdinal = ordinal;
    }
    job.score = score;
    job.lines = lines;
    wake_.notify_one();
    return true;
  }

  void Flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t target = queued_;
    written_.wait(lock, [&] { return OldestOpen() > target; });
  }

 private:
  struct CJob {
    std::uint64_t oldest = 0;  // the first program queued since the file was last taken
    std::int64_t firstOrdinal = 0;  // and its candidate ordinal
    std::int32_t score = 0;
    CProgramLines lines;
  };

  // The number of the oldest program not yet in its file, or the largest
  // number when every one is.
  std::uint64_t OldestOpen() const {
    std::uint64_t oldest = writingOldest_ ? writingOldest_ : std::numeric_limits<std::uint64_t>::max();
    for (const auto& entry : pending_) oldest = std::min(oldest, entry.second.oldest);
    return oldest;
  }

  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return leave_ || !pending_.empty(); });
      if (pending_.empty()) {  // leaving, with nothing left to write
        taking_ = false;
        break;
      }
      const auto first = std::min_element(pending_.begin(), pending_.end(), [](const auto& x, const auto& y) {
        return x.second.oldest < y.second.oldest;
      });
      const CZorbelLevel* level = first->first;
      const CJob job = first->second;
      pending_.erase(first);
      writingOldest_ = job.oldest;
      lock.unlock();
      if (hooks_->solutionFile) hooks_->solutionFile(*level, job.firstOrdinal);
      WriteLevelFile(state_, *hooks_, *level, job.score, job.lines);
      lock.lock();
      writingOldest_ = 0;
      written_.notify_all();
    }
  }

  CReporterState& state_;
  std::mutex mutex_;
  std::condition_variable wake_, written_;
  std::map<const CZorbelLevel*, CJob> pending_;
  std::uint64_t queued_ = 0;         // programs numbered from 1
  std::uint64_t writingOldest_ = 0;  // of the file being written; 0: none is
  bool taking_ = false;              // a writer runs and takes files
  bool leave_ = false;               // it is asked to stop once all are written
  const CRunHooks* hooks_ = nullptr;  // of the run whose search started it
  std::thread thread_;
};

CReporterState::CReporterState() : writer(new CSolutionWriter(*this)) {}
CReporterState::~CReporterState() = default;

void StartSolutionWriter(CRunContext& run) { run.reporter.writer->Start(run.hooks); }

std::vector<const CZorbelLevel*> LevelsNotOnDisk(const CRunContext& run) {
  const CReporterState& state = run.reporter;
  std::lock_guard<std::mutex> lock(state.unwrittenMutex);
  std::vector<const CZorbelLevel*> levels(state.unwritten.begin(), state.unwritten.end());
  return levels;
}
void FlushSolutionFiles(CRunContext& run) { run.reporter.writer->Flush(); }
void StopSolutionWriter(CRunContext& run) { run.reporter.writer->Stop(); }

void ProtectExistingFile(CRunContext& run, const CZorbelLevel& level, const CExistingFile& file) {
  CReporterState& state = run.reporter;
  std::lock_guard<std::mutex> lock(state.existingMutex);
  state.existing[&level] = file;
}

std::vector<CKeptFile> KeptFiles(const CRunContext& run) {
  const CReporterState& state = run.reporter;
  std::lock_guard<std::mutex> lock(state.existingMutex);
  return state.kept;
}

void ReportResult(CRunContext& run, CZorbelLevel& level, std::int32_t score, const CProgram& program,
                  std::int64_t ordinal) {
  if (!BeatsBest(level, score, ordinal)) return;
#pragma omp critical
  {
    const std::int32_t old = level.best.load(std::memory_order_relaxed);
    if (BeatsBest(level, score, ordinal)) {
      // A program of equal rank enumerated earlier takes the file silently:
      // nothing improved, but the files no longer depend on which thread
      // or process got there first.
      const bool improved = RankOf(score, level.points) > RankOf(old, level.points);
      SetBest(run.levelState, level, score, ordinal);
      const std::int32_t size = program.Size();
      if (improved) {
        char stamp[9];
        TimeStamp(stamp);
        ConsoleLine(run.hooks,
                    score >= level.points
                        ? "%s | For level %s found PERFCT solution of %2d size. Score improved from %4d to %4d\n"
                        : "%s | For level %s found better solution of %2d size. Score improved from %4d to %4d\n",
                    stamp, Printable(level.tag).c_str(), size, old, score);
      }
      CProgramLines lines;
      FormatProgramLines(program, &lines);
      const CRunHooks& hooks = run.hooks;
      if (hooks.improvement) {
        if (hooks.consoleLine) hooks.consoleLine(true);  // its messages may go to the same terminal
        hooks.improvement(run, level, old, score, program, lines, ordinal, improved);
        if (hooks.consoleLine) hooks.consoleLine(false);
      }
      if (!run.reporter.writer->Queue(level, score, lines, ordinal)) {
        WriteLevelFile(run.reporter, hooks, level, score, lines);
      }
    }
  }
}
