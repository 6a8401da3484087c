#include "app/worker.h"

#include <cstring>
#include <new>

#include "eval/expansion.h"

CSearchStats g_SearchStats;


CSearchWorker* CreateWorker() {
  CSearchWorker* w = new (std::nothrow) CSearchWorker;
  if (!w) return nullptr;
  std::memset(static_cast<void*>(w), 0, sizeof *w);
  const CStreamCapacity capacity = StreamCapacityFor(g_Settings);
  w->stream = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(capacity.stream)];
  w->arg1 = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(capacity.argument)];
  w->arg2 = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(capacity.argument)];
  const std::size_t stepBytes = static_cast<std::size_t>(capacity.stream) + kStepSlack;
  const std::size_t argStepBytes = static_cast<std::size_t>(capacity.argument) + kStepSlack;
  w->stepStream.rotations = new (std::nothrow) std::uint8_t[stepBytes]();
  w->stepArg1.rotations = new (std::nothrow) std::uint8_t[argStepBytes]();
  w->stepArg2.rotations = new (std::nothrow) std::uint8_t[argStepBytes]();
  w->skipAt = new (std::nothrow) std::int32_t[g_Levels.size() + 1];
  w->skipAtSize = -1;
  w->activeLevels = new (std::nothrow) const CZorbelLevel*[g_Levels.size() + 1];
  w->activeCollected = new (std::nothrow) std::int32_t[g_Levels.size() + 1];
  if (!w->stream || !w->arg1 || !w->arg2 || !w->stepStream.rotations || !w->stepArg1.rotations ||
      !w->stepArg2.rotations ||  !w->skipAt || !w->activeLevels || !w->activeCollected) {
    DestroyWorker(w);
    return nullptr;
  }
  return w;
}

void DestroyWorker(CSearchWorker* w) {
  if (!w) return;
  delete[] w->stream;
  delete[] w->arg1;
  delete[] w->arg2;
  delete[] w->stepStream.rotations;
  delete[] w->stepArg1.rotations;
  delete[] w->stepArg2.rotations;
  delete[] w->skipAt;
  delete[] w->activeLevels;
  delete[] w->activeCollected;
  delete w;
}
