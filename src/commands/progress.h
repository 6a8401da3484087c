// Progress of a run on standard error, and the per-size record the summary
// is made of. The position in the sequence is known exactly: the subtree
// counts give the candidates of every size, and of this computer's share,
// before the size starts. A thread of its own watches the workers' published
// progress slots; the workers never wait for it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/options.h"

struct CProcessProgress;
struct CRunContext;
struct CSettings;
struct CThreadProgress;

// The sizes of the sequence and this computer's share of it.
class CSequencePlan {
 public:
  // Known() is false when the subtree counts are not ready for the settings.
  explicit CSequencePlan(const CSettings& settings);
  bool Known() const { return known_; }
  std::int64_t LastSize() const { return lastSize_; }
  // Candidates of the sizes before size, and of size (0 outside 7..LastSize).
  std::uint64_t Before(std::int64_t size) const;
  std::uint64_t OfSize(std::int64_t size) const { return Before(size + 1) - Before(size); }
  std::uint64_t Total() const { return Before(lastSize_ + 1); }
  // The size the ordinal lies in, LastSize for ordinals beyond the end.
  std::int64_t SizeOf(std::uint64_t ordinal) const;
  // Ordinals in (from, to] that belong to this computer.
  std::uint64_t Share(std::uint64_t from, std::uint64_t to) const;

 private:
  bool known_ = false;
  std::int64_t lastSize_ = 6;
  std::int64_t computersCount_ = 1, computerId_ = 0;
  std::vector<std::uint64_t> before_;  // [size - 7]: candidates before size, up to the last size with any
};

// What one progress line says.
struct CProgressFacts {
  bool counted = false;                // the plan is known: positions and times left are exact
  std::int64_t size = 0;
  std::uint64_t sizeDone = 0, sizeCount = 0;  // the position in the size, in the sequence
  std::uint64_t runDone = 0, runCount = 0;    // and in this run's part of the sequence
  double rate = 0;                     // candidates per second evaluated by this computer
  double elapsed = 0;                  // seconds of this run
  double sizeLeft = -1, runLeft = -1;  // seconds; negative: not known yet
  int solved = 0, open = 0;            // levels
  // A job of several processes, told by its writer: the position is the
  // slowest process's, the rate and the times left the job's.
  int processes = 0;                   // 0: this process alone
  std::string waiting;                 // "waiting for process 2 (...)" or ""
};

// The facts of a job from what its writer heard of every process: facts
// holds this process's; the position becomes the slowest unfinished
// process's, the rate is set by the caller from the evaluated sum, and
// waiting names a process the others wait for.
void JobFacts(const std::vector<CProcessProgress>& processes, const CSequencePlan& plan, CProgressFacts* facts,
              std::int64_t* done, std::int64_t* evaluated);

// "1:02:03", "2d 01:02:03", "?" for a negative time.
std::string DurationText(double seconds);
// "12.3 s" under a minute, as DurationText above: most sizes of a search
// take less than a second, and the long ones need no tenths.
std::string TimeText(double seconds);
// "2.13 M", "412.5 k", "87": candidates per second.
std::string RateText(double rate);
// The facts for a status line redrawn in place.
std::string LiveText(const CProgressFacts& facts);
// The same facts as a plain line for logs, without time stamp and line end.
std::string LineText(const CProgressFacts& facts);

// One size of the run, as the run saw it.
struct CSizeRecord {
  std::int64_t size = 0;
  std::uint64_t candidates = 0;  // of the sequence (0 when the plan is not known)
  std::int64_t evaluated = 0;    // by this computer in this run
  double seconds = 0;
};

// A size the run searched to its end: when, in seconds of the run and on
// the clock.
struct CSizeEnd {
  std::int64_t size = 0;
  double at = 0;            // seconds since the monitor started
  std::int64_t wallTime = 0;  // seconds since 1970
};

// The watcher of one run: starts before the search and stops after it.
// Only one is active at a time (it installs the run's console and size
// hooks, and asks the run's cluster how a job is doing).
class CRunMonitor {
 public:
  // mode kAuto is resolved against standard error; finalLine prints one
  // last line in lines mode when the run ends (when asked for explicitly).
  CRunMonitor(CRunContext& run, const CSequencePlan& plan, const CThreadProgress* slots, int threads,
              EProgressMode mode, double every, bool finalLine);
  ~CRunMonitor();
  CRunMonitor(const CRunMonitor&) = delete;
  CRunMonitor& operator=(const CRunMonitor&) = delete;

  EProgressMode Mode() const { return mode_; }
  void Start();
  void Stop();  // clears a live line; safe to call twice

  // After Stop: every size the run started, and the run's seconds.
  const std::vector<CSizeRecord>& Sizes() const { return sizes_; }
  double Seconds() const { return seconds_; }
  // The lowest position of all threads: every candidate up to it is done.
  std::int64_t Done() const;
  std::int64_t StartOrdinal() const { return startOrdinal_; }
  // The sizes this run has searched to their ends so far; any thread, any time.
  std::vector<CSizeEnd> EndedSizes() const;

 private:
  struct CSample {
    double at;
    std::int64_t evaluated;
  };
  static void SizeHook(std::int64_t nextSize);
  static void ConsoleHook(bool before);
  void OnSize(std::int64_t nextSize);
  void Loop();
  CProgressFacts Sample();
  void Draw(const std::string& text);
  void Clear();
  double Now() const;
  std::int64_t Evaluated() const;

  CRunContext& run_;
  const CSequencePlan& plan_;
  const CThreadProgress* slots_;
  int threads_;
  EProgressMode mode_;
  double every_;
  bool finalLine_;
  std::int64_t startOrdinal_;
  std::chrono::steady_clock::time_point start_;

  // The display thread.
  std::thread thread_;
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::deque<CSample> samples_;  // the last minute, for the rate
  // Live mode: the line on the terminal. Held for one short write by the
  // display and around a console line, never by a worker between candidates.
  std::mutex drawMutex_;
  bool shown_ = false;

  // Written by thread 0 at size boundaries, read after Stop.
  std::vector<CSizeRecord> sizes_;
  bool sizeOpen_ = false;
  double sizeStart_ = 0;
  std::int64_t sizeEvaluated_ = 0;
  double seconds_ = 0;
  bool stopped_ = false;
  mutable std::mutex endedMutex_;
  std::vector<CSizeEnd> ended_;
};
