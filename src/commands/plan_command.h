// mpZorbel plan: before a run, what it will cost. The candidates of every
// size are counted exactly (the subtree counts, no enumeration); the time
// comes from a short run of the real search on this machine, whose results
// are kept to itself.
#pragma once

struct CPlanOptions;

int PlanCommand(const CPlanOptions& options);
