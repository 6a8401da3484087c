// mpZorbel plan: before a run, what it will cost. The candidates of every
// size are counted exactly (the subtree counts, no enumeration); the time
// comes from a short run of the real search on this machine, whose results
// are kept to itself.
#pragma once

struct CPlanOptions;
struct CRunContext;

// The calibration searches for run (app/run_context.h) with its results
// kept to itself, and leaves its cluster as it found it.
int PlanCommand(const CPlanOptions& options, CRunContext& run);
