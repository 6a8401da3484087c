// The candidate ordinal of a program read back from a file: the place the
// search gives it in the sequence of the current settings. A best read from
// a solution file then takes part in the tie rule as the same program found
// by the search would, so a resumed run ends with the files of a run that
// was never stopped.
#pragma once

#include <cstdint>

#include "core/program.h"

// The ordinal of `program` in the sequence of g_Settings, or 0 when the
// generators never place it (another size range, a turn the canonical rules
// leave out, parts too long) or the subtree counts are not built for
// g_Settings. Not thread-safe with a running search: it runs an
// enumeration of its own, some forty probes of one candidate each.
std::int64_t CandidateOrdinalOf(const CProgram& program);
