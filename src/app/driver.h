// The parallel search: one region over all threads, the size loop of each.
#pragma once

#include <cstdint>

struct CSearchWorker;

// Totals of the last RunParallelSearch, summed over its threads.
struct CSearchStats {
  std::int64_t enumerated;  // candidates in the sequence (every thread sees all)
  std::int64_t evaluated;
  std::int64_t walks;
  std::int64_t moves;
};
extern CSearchStats g_SearchStats;

// Runs the whole search; returns the exit status (1 when the workers cannot
// be allocated).
int RunParallelSearch();

// The size loop of one thread: a barrier and thread 0's banner before each
// size, its whole enumeration, and thread 0's closing line.
void RunSearch(CSearchWorker* worker);
