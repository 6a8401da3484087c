#include "app/worker.h"

#include <cstring>
#include <new>

#include "eval/expansion.h"

CSearchStats g_SearchStats;

CSearchWorker* CreateWorker() {
  CSearchWorker* w = new (std::nothrow) CSearchWorker;
  if (!w) return nullptr;
  std::memset(w, 0, sizeof *w);
  const CStreamCapacity capacity = StreamCapacityFor(g_Settings);
  w->stream = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(capacity.stream)];
  w->arg1 = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(capacity.argument)];
  w->arg2 = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(capacity.argument)];
  if (!w->stream || !w->arg1 || !w->arg2) {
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
  delete w;
}
