// Walking a command stream through a level and scoring the walk.
#pragma once

#include <cstdint>

class CZorbelLevel;
struct CSearchWorker;
struct CStepString;

// The largest number of distinct targets entered in one trap-delimited
// segment of the walk. visitMarks holds one int per cell and is cleared here.
std::int32_t SimulateLevel(const CZorbelLevel& level, const std::uint8_t* stream,
                           std::int32_t length, std::int32_t* visitMarks);

std::int32_t Score(const CZorbelLevel& level, std::int32_t collected, std::int32_t size);

// A level whose best has reached this needs no walk at this size or any
// larger one: it is points, or the largest score a candidate of this size or
// larger can reach if that is lower.
std::int32_t SkipThreshold(const CZorbelLevel& level, std::int32_t size);

// Expands the worker's candidate, then simulates, scores and reports it on
// every level whose best is below its points. The plain path: ExpandProgram
// and SimulateLevel on every such level; kept as the reference.
void EvaluateCandidateReference(CSearchWorker* worker);

// The same results, faster: the step form of the stream, walks of up to four
// levels at once that end when every target is collected, no walk for a
// level that no candidate of this size can improve, and none for a stream
// the run has already walked.
void EvaluateCandidate(CSearchWorker* worker);

// EvaluateCandidate in two halves, for the search loop: StartEvaluation
// expands the candidate and leaves its walks and reports pending until the
// next StartEvaluation or FlushEvaluation, so that the lookup of its stream
// overlaps the next expansion. Results and their order are those of
// EvaluateCandidate; FlushEvaluation must run before a size ends.
void StartEvaluation(CSearchWorker* worker);
void FlushEvaluation(CSearchWorker* worker);

// Collected counts of a step stream on the given levels (walked in groups of
// four); collected[i] belongs to levels[i]. visitMarks: one int per cell.
void WalkSteps(const CStepString& stream, std::int32_t* visitMarks, const CZorbelLevel* const* levels,
               std::int32_t count, std::int32_t* collected);
