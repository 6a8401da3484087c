// Walking a command stream through a level: the largest number of distinct
// targets entered in one trap-delimited segment.
#pragma once

#include <cstdint>

class CZorbelLevel;
struct CStepString;

// The plain walk, one table lookup per command; kept as the reference.
// visitMarks holds one int per cell and is cleared here.
std::int32_t SimulateLevel(const CZorbelLevel& level, const std::uint8_t* stream,
                           std::int32_t length, std::int32_t* visitMarks);

// Collected counts of a step stream on the given levels, walked in groups of
// four that end when every target is collected; collected[i] belongs to
// levels[i]. facings: scratch of a step stream's size (AllocateStepStream),
// for the direction of every step. visitMarks: one int per cell, for levels
// with more targets than a bit mask holds.
void WalkSteps(const CStepString& stream, std::uint8_t* facings, std::int32_t* visitMarks,
               const CZorbelLevel* const* levels, std::int32_t count, std::int32_t* collected);
