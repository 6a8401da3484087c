#include "app/worker.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "eval/expansion.h"

CSearchStats g_SearchStats;

namespace {

// Whole cache lines: no buffer of one thread shares a line with anything
// another thread reads, such as the levels allocated before the workers.
// Small arrays start zeroed; large buffers are written before they are read
// and stay untouched, so that pages a configuration never needs are never
// made resident.
template <typename T>
T* AllocateLines(std::size_t count) {
  const std::size_t bytes = std::max<std::size_t>(64, (count * sizeof(T) + 63) / 64 * 64);
  void* memory = std::aligned_alloc(64, bytes);
  if (memory && bytes <= (std::size_t{1} << 20)) std::memset(memory, 0, bytes);
  return static_cast<T*>(memory);
}

}  // namespace

CSearchWorker* CreateWorker() {
  CSearchWorker* w = new (std::nothrow) CSearchWorker;
  if (!w) return nullptr;
  std::memset(static_cast<void*>(w), 0, sizeof *w);
  const CStreamCapacity capacity = StreamCapacityFor(g_Settings);
  const std::size_t stream = static_cast<std::size_t>(capacity.stream);
  const std::size_t argument = static_cast<std::size_t>(capacity.argument);
  const std::size_t levels = g_Levels.size() + 1;
  w->stream = AllocateLines<std::uint8_t>(stream);
  w->arg1 = AllocateLines<std::uint8_t>(argument);
  w->arg2 = AllocateLines<std::uint8_t>(argument);
  w->stepStream.rotations = AllocateLines<std::uint8_t>(stream + kStepSlack);
  w->pendingStream.rotations = AllocateLines<std::uint8_t>(stream + kStepSlack);
  w->stepArg1.rotations = AllocateLines<std::uint8_t>(argument + kStepSlack);
  w->stepArg2.rotations = AllocateLines<std::uint8_t>(argument + kStepSlack);
  // All cached arguments of one B and C fit: those before the last piece
  // lie inside a stream shorter than MaximumDepth, the last one is an argument.
  w->argumentSteps = AllocateLines<std::uint8_t>(stream + argument + kStepSlack);
  w->cachedLengthB = -1;
  w->skipAt = AllocateLines<std::int32_t>(levels);
  w->skipAtSize = -1;
  w->activeLevels = AllocateLines<CZorbelLevel*>(levels);
  w->activeCollected = AllocateLines<std::int32_t>(levels);
  if (!w->stream || !w->arg1 || !w->arg2 || !w->stepStream.rotations || !w->pendingStream.rotations || !w->stepArg1.rotations ||
      !w->stepArg2.rotations || !w->argumentSteps || !w->skipAt || !w->activeLevels || !w->activeCollected) {
    DestroyWorker(w);
    return nullptr;
  }
  return w;
}

void DestroyWorker(CSearchWorker* w) {
  if (!w) return;
  std::free(w->stream);
  std::free(w->arg1);
  std::free(w->arg2);
  std::free(w->stepStream.rotations);
  std::free(w->pendingStream.rotations);
  std::free(w->stepArg1.rotations);
  std::free(w->stepArg2.rotations);
  std::free(w->argumentSteps);
  std::free(w->skipAt);
  std::free(w->activeLevels);
  std::free(w->activeCollected);
  delete w;
}
