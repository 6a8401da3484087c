// The run's own state of all its levels together, beside each level's own
// (CLevelRunState, level/zorbel_level.h): held by the run
// (app/run_context.h), written by SetBest, read by every thread's
// evaluation (eval/pipeline.h) without a lock.
#pragma once

#include <atomic>
#include <cstdint>

struct CLevelsRunState {
  // How many times any level's best has changed in this run: an evaluation
  // that finds the count as it was keeps the open levels it gathered.
  std::atomic<std::uint64_t> bestChanges{0};
};
