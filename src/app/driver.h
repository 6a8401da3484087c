// The parallel search: one region over all threads, the size loop of each.
#pragma once

#include <atomic>
#include <cstdint>

struct CSearchWorker;

// Totals of the last RunParallelSearch, summed over its threads.
struct CSearchStats {
  std::int64_t enumerated;  // candidates in the sequence (every thread sees all)
  std::int64_t evaluated;
  std::int64_t walks;
  std::int64_t moves;
  std::int64_t seenSkips, dominatedSkips, solvedSkips;  // level walks not run, by reason (CWorkStats)
  std::int64_t afterTheEnd;  // evaluated ones counted once no level could improve any more
};
extern CSearchStats g_SearchStats;

// Called by thread 0 at every size boundary while all other threads wait:
// before each size with that size, and with 0 once after the last size or
// where a stop left the loop. Null: nothing is called.
extern void (*g_SizeBoundaryHook)(std::int64_t nextSize);

// What one thread publishes between candidates for whoever watches the run
// (checkpoints, progress). Relaxed atomics on a line of its own: the worker
// never waits for a reader.
struct alignas(64) CThreadProgress {
  // Every candidate of this thread up to this ordinal has been evaluated and
  // reported.
  std::atomic<std::int64_t> done{0};
  std::atomic<std::int64_t> evaluated{0};
  std::atomic<std::int64_t> walks{0};
  std::atomic<std::int64_t> moves{0};
  std::atomic<std::int64_t> size{0};  // the size the thread is in
};

// The slots of the search that runs now and their count, for a thread that
// tells other processes how far this one is; null between searches. The
// count is stored first and the slots released after it.
extern std::atomic<const CThreadProgress*> g_PublishedSlots;
extern std::atomic<int> g_PublishedThreads;
// The lowest progress and the evaluated candidates of the slots: what this
// process has done.
void SumPublished(const CThreadProgress* slots, int threads, std::int64_t* done, std::int64_t* evaluated);

// Set by a stop request (a signal): every thread ends at its next candidate,
// reports what it has evaluated and leaves the size loop.
extern std::atomic<bool> g_StopRequested;

// Where a run starts and what it publishes. The default is a whole fresh run.
struct CSearchControl {
  std::int64_t firstSize = 7;
  // Candidates of the sequence up to this ordinal count as evaluated: each
  // thread starts at its first own candidate after it.
  std::int64_t doneUpTo = 0;
  // One slot per thread of the region, or null.
  CThreadProgress* progress = nullptr;
  // The run this one resumes stopped inside firstSize and printed its
  // banner: the console goes on as if the run had never stopped.
  bool firstBannerShown = false;
};

// Runs the whole search; returns the exit status (1 when the workers cannot
// be allocated or the start cannot be reached).
int RunParallelSearch(const CSearchControl& control = CSearchControl());

// The separator line and "Testing <size> byte programs." in one console line.
void PrintSizeBanner(std::int64_t size);

// The size loop of one thread from firstSize: a barrier and thread 0's
// banner before each size, its whole enumeration, and thread 0's closing
// line unless the run was stopped.
void RunSearch(CSearchWorker* worker, std::int64_t firstSize = 7, bool firstBannerShown = false);
