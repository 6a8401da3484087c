// The parallel search: one region over all threads, the size loop of each.
#pragma once

#include <atomic>
#include <cstdint>

struct CRunContext;
struct CRunHooks;
struct CSearchWorker;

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

// The lowest progress and the evaluated candidates of the slots: what this
// process has done. The slots of the search that runs now are the run
// context's publishedSlots.
void SumPublished(const CThreadProgress* slots, int threads, std::int64_t* done, std::int64_t* evaluated);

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

// Runs the whole search, with the run's shared state in run
// (app/run_context.h); returns the exit status (1 when the workers cannot
// be allocated or the start cannot be reached).
int RunParallelSearch(CRunContext& run, const CSearchControl& control = CSearchControl());

// The separator line and "Testing <size> byte programs." in one console line.
void PrintSizeBanner(const CRunHooks& hooks, std::int64_t size);

// The size loop of one thread from firstSize: a barrier and thread 0's
// banner before each size, its whole enumeration, and thread 0's closing
// line unless the run was stopped. The worker's run context is the one it
// was created with.
void RunSearch(CSearchWorker* worker, std::int64_t firstSize = 7, bool firstBannerShown = false);
