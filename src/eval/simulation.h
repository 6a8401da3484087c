// Walking a command stream through a level and scoring the walk.
#pragma once

#include <cstdint>

class CZorbelLevel;
struct CSearchWorker;

// The largest number of distinct targets entered in one trap-delimited
// segment of the walk. visitMarks holds one int per cell and is cleared here.
std::int32_t SimulateLevel(const CZorbelLevel& level, const std::uint8_t* stream,
                           std::int32_t length, std::int32_t* visitMarks);

std::int32_t Score(const CZorbelLevel& level, std::int32_t collected, std::int32_t size);

// Expands the worker's candidate, then simulates, scores and reports it on
// every level whose best is below its points.
void EvaluateCandidate(CSearchWorker* worker);
