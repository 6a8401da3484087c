#include "app/worker.h"

#include <cstring>
#include <new>

#include "app/report.h"
#include "core/settings.h"

CSearchWorker* CreateWorker(CSeenStreams* seenStreams, int threadIndex, int threadCount) {
  CSearchWorker* w = new (std::nothrow) CSearchWorker;
  if (!w) return nullptr;
  std::memset(static_cast<void*>(w), 0, sizeof *w);
  w->enumeration.consumer.worker = w;
  InitOwnership(&w->enumeration.ownership, g_Settings, threadIndex, threadCount);
  const bool expander = AllocateExpander(&w->expander, g_Settings);
  const bool evaluation = AllocateEvaluation(&w->evaluation, g_Settings, seenStreams, ReportResult);
  if (!expander || !evaluation) {
    DestroyWorker(w);
    return nullptr;
  }
  return w;
}

void DestroyWorker(CSearchWorker* w) {
  if (!w) return;
  FreeExpander(&w->expander);
  FreeEvaluation(&w->evaluation);
  delete w;
}
