// The run's own shared state, in one record: everything the layers around
// the search share with it and with each other during a run, beside the
// design's two globals (the settings record g_Settings, core/settings.h,
// and the level list g_Levels, level/zorbel_level.h), which hold the
// configuration and the levels.
//
// One owner: main (src/main.cpp) holds the process's one run as a local
// and hands it by reference to the commands that search (RunCommand,
// PlanCommand) and to the MPI start (StartLaunchedRun, through the MPI
// module's entry). Below them each layer is handed the run, or the part it
// needs (the hooks for console lines and the journal, the totals for the
// counters line), as a parameter or through the object it was bound to:
// the driver is handed it (RunParallelSearch(run, ...)), each worker keeps
// a pointer to it and hands the hot path what it reads (the stop flag, and
// the run with the report function), the run's solution writer keeps its
// hooks while a search runs, the checkpoint keeper and the
// progress monitor the run they watch. Two places keep a pointer set once,
// since what calls them can hand them nothing: the MPI layer
// (mpi/mpi_run.cpp) keeps the run StartMpiRun was handed, for its exchange
// thread and its cluster hooks, and the stop-signal handler
// (commands/stop_signals.cpp) the stop flag of the run InstallStopSignals
// was handed. Tests and the benchmark create runs of their own.
//
// Who writes what, and when (as in a transposition table's header, the
// policy is the code's contract; a new field states its row here):
//
//   cluster        the MPI layer (mpi/mpi_run.cpp) before the configuration
//                  is loaded, and the job's share (ShareSearch) once it
//                  is; the run command's searchOptions before it loads.
//                  Read-only from the search's start, by every thread. Plan's calibration
//                  puts its own reporter, banner and closing line in for
//                  its searches and the run's back after them.
//   hooks          the run command's watchers (progress, journal) as its
//                  search starts, and tests before they hand the run on;
//                  the watchers clear theirs after it. Each hook says on
//                  which thread it is called.
//   stopRequested  the stop-signal handler (commands/stop_signals.cpp), the
//                  MPI exchange, plan's timer: any time, relaxed. Workers
//                  read it between candidates; thread 0 reads it at every
//                  size boundary into leaveSizeLoop. Plan clears it after
//                  each calibration search.
//   leaveSizeLoop  thread 0 alone, between the two barriers of a size
//                  boundary; every thread reads it after the second.
//   publishedSlots the run command, as its search starts (the count first,
//   publishedThreads then the slots, released) and ends (null); read by the
//                  MPI thread that tells other processes how far this one is.
//   stats          the driver, as each thread leaves the parallel region
//                  (omp atomic); read after RunParallelSearch returns.
//   levelState     SetBest (level/zorbel_level.h), after the stores of a
//                  best (release): the reporter under its lock, the existing
//                  files before the search, the MPI layer's bests of other
//                  processes, plan's calibration. Each worker's evaluation
//                  is handed a pointer to it and reads it twice per
//                  candidate (acquire).
//   reporter       app/report.cpp alone, each part under its own lock: the
//                  existing files by the run command before the search
//                  (ProtectExistingFile); the kept and the unwritten files
//                  by whatever writes a level's file (a search thread under
//                  the report lock, or the solution writer's thread). The
//                  driver starts and stops the writer around each search;
//                  thread 0, the checkpoint keeper and the MPI exchange
//                  flush it. The run command reads what was kept and what
//                  is not on disk after the search.
//   bestSizes      under its lock: the run command's reading of the
//                  existing files before the search, then the journal's
//                  improvement hook (under the report lock); read for the
//                  summary after the search.
//
// Each level's best score and its ordinal are not here: they live with the
// level (level/zorbel_level.h) and only the reporter writes them, under its
// lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "app/cluster_hooks.h"
#include "app/report.h"
#include "core/program.h"
#include "level/levels_run_state.h"

class CZorbelLevel;
struct CRunContext;
struct CThreadProgress;

// Totals of the last RunParallelSearch, summed over its threads.
struct CSearchStats {
  std::int64_t enumerated;  // candidates in the sequence (every thread sees all)
  std::int64_t evaluated;
  std::int64_t walks;
  std::int64_t moves;
  std::int64_t seenSkips, dominatedSkips, solvedSkips;  // level walks not run, by reason (CWorkStats)
  std::int64_t afterTheEnd;  // evaluated ones counted once no level could improve any more
};

// Null hooks call nothing.
struct CRunHooks {
  // Thread 0 at every size boundary while all other threads wait: before
  // each size with that size, and with 0 once after the last size or where
  // a stop left the loop.
  void (*sizeBoundary)(std::int64_t nextSize) = nullptr;
  // With true before and false after every console line, and around the
  // messages the reporter prints on standard error, so that a status line
  // on the same terminal can be cleared and kept off meanwhile. Any thread,
  // never two at once (the console's lines are printed under the report
  // lock or by thread 0 at a boundary).
  void (*consoleLine)(bool before) = nullptr;
  // On the solution writer's thread before it writes a queued file, with
  // the candidate ordinal of the first program queued for that file since
  // it was last written. Lets a test hold the writer back and see what a
  // checkpoint counts as done meanwhile.
  void (*solutionFile)(const CZorbelLevel& level, std::int64_t firstOrdinal) = nullptr;
  // For every program that takes a level's file, under the report lock,
  // after its console line: the run, the level, the previous and the new
  // score, the program and its two lines, the candidate ordinal, and
  // whether it improved the level (else it won a tie of rank).
  void (*improvement)(CRunContext& run, const CZorbelLevel& level, std::int32_t old, std::int32_t score,
                      const CProgram& program, const CProgramLines& lines, std::int64_t ordinal,
                      bool improved) = nullptr;
};

// The size of each level's best program as the run knows it, for its
// summary (commands/run_summary.h, NoteBestSize and BestSizeOf).
struct CBestSizes {
  mutable std::mutex mutex;
  std::map<const CZorbelLevel*, std::int32_t> byLevel;
};

struct CRunContext {
  CRunContext();
  CRunContext(const CRunContext&) = delete;
  CRunContext& operator=(const CRunContext&) = delete;

  CClusterHooks cluster;  // a process on its own unless the MPI layer says otherwise
  CRunHooks hooks;
  // Set by a stop request (a signal): every thread ends at its next
  // candidate, reports what it has evaluated and leaves the size loop.
  std::atomic<bool> stopRequested{false};
  // Thread 0's reading of stopRequested at a size boundary, which every
  // thread then follows, so that all leave the size loop at one barrier.
  std::atomic<bool> leaveSizeLoop{false};
  // The progress slots of the search that runs now and their count; null
  // between searches.
  std::atomic<const CThreadProgress*> publishedSlots{nullptr};
  std::atomic<int> publishedThreads{0};
  CSearchStats stats{};
  // The count of every change of a level's best, by which each worker's
  // evaluation knows that its list of open levels is still good.
  CLevelsRunState levelState;
  // The reporter's own: the files found before the run and those kept
  // aside, the levels whose newest program is not on disk, the solution
  // writer (app/report.h).
  CReporterState reporter;
  CBestSizes bestSizes;
};
