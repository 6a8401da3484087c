/*
 * Starts every run with ReportResult as its reporter.
 */
#include "app/run_context.h"

#include "app/report.h"

// CreateWorker hands this pointer to each worker's evaluation.
CRunContext::CRunContext() { cluster.report = ReportResult; }
