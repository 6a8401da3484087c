// The per-thread search record: the candidate being built, its command
// stream and the counters of the work partition. Owned by one thread.
#pragma once

#include <cstdint>

#include "app/settings.h"
#include "level/zorbel_level.h"

struct CSearchWorker {
  std::int64_t candidateOrdinal;  // accepted candidates enumerated so far, all sizes (64-bit: passes 2^31 in size 19)
  std::int64_t localOrdinal;      // those of them that passed the computer filter
  std::int32_t threadCount;       // threads in the parallel region
  std::int32_t threadIndex;       // this thread, 0 to threadCount - 1
  std::int32_t visitMarks[kCellCount];  // per-cell segment generation of the last count

  std::uint8_t partA[kPartCapacity];  // body of p, codes 0-3
  std::int32_t lengthA;
  std::uint8_t partB[kPartCapacity];  // argument of the recursive call, codes 0-3
  std::int32_t lengthB;
  std::uint8_t partC[kPartCapacity];  // argument of the main call, codes 0-2
  std::int32_t lengthC;
  std::uint8_t partD[kPartCapacity];  // main prefix; only partD[0] is used
  std::int32_t lengthD;               // 0 or 1

  // The three buffers are sized at start-up from a bound that no candidate
  // of the configuration can exceed (StreamCapacityFor).
  std::uint8_t* stream;  // the flattened, normalised command stream
  std::int32_t streamLength;
  std::uint8_t* arg1;  // current value of X during expansion
  std::int32_t arg1Length;
  std::uint8_t* arg2;  // next value of X during expansion
  std::int32_t arg2Length;

  // Work done, for the benchmark; updated once per evaluated candidate, never per command.
  std::int64_t evaluatedCount;  // candidates evaluated by this thread
  std::int64_t walkCount;       // level walks run
  std::int64_t commandCount;    // commands walked over all walks
};

// Totals of the last RunParallelSearch, summed over its threads.
struct CSearchStats {
  std::int64_t enumerated;  // candidates in the sequence (every thread sees all)
  std::int64_t evaluated;
  std::int64_t walks;
  std::int64_t commands;
};
extern CSearchStats g_SearchStats;

// Allocates a worker for the current settings, ordinals and part lengths 0.
// Returns nullptr when the memory cannot be had.
CSearchWorker* CreateWorker();
void DestroyWorker(CSearchWorker* worker);
