/*
 * Starts the process-wide hooks as a lone process's, reporting through ReportResult.
 */
#include "app/cluster_hooks.h"

#include "app/report.h"

namespace {
CClusterHooks AloneHooks() {
  CClusterHooks hooks;
  hooks.report = ReportResult;
  return hooks;
}
}  // namespace

CClusterHooks g_ClusterHooks = AloneHooks();
