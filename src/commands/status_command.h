// mpZorbel status: where a run stands, whether it goes on, stopped or
// finished, and over every computer of a split. It reads the checkpoints and
// the solution files and writes nothing, so it can be run at any time beside
// a search.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/checkpoint.h"

struct CStatusOptions;
struct CSettings;

// The size a checkpoint is in, as status tells it.
struct CSizeInProgress {
  std::int64_t size = 0;
  double percent = 0;                   // of the size's candidates in the sequence, from the ordinal
  std::uint64_t shareDone = 0, shareCount = 0;  // this computer's candidates of the size
  double seconds = 0;                   // search time in the size so far, over every run
  double rate = 0;                      // candidates of this computer a second; 0: not known
  double left = -1;                     // seconds left for the size; negative: not known
  std::int64_t nextSize = 0;            // the size after it
  std::uint64_t nextShare = 0;          // this computer's candidates of that size
  double nextSeconds = -1;              // at the rate above; negative: not known
  bool nextBeyond = false;              // nextSize is past MaxProgramSize
};

// What a checkpoint says of its size in progress (or, when it is finished,
// of the next size), under settings whose subtree counts can be built; false
// when they cannot.
bool DescribeProgress(const CCheckpoint& checkpoint, const CSettings& settings, CSizeInProgress* progress);

// Returns 0 when every file it needed could be read, 1 with the reasons on
// standard error otherwise.
int StatusCommand(const CStatusOptions& options);
