// The per-thread search record: the candidate being built, its command
// stream and the counters of the work partition. Owned by one thread.
#pragma once

#include <cstdint>

#include "app/settings.h"
#include "eval/seen_streams.h"
#include "level/zorbel_level.h"

// A literal run of a part between two parameter codes, in step form (see
// ExpandSteps): its rotations before each step live in the part's literal
// step buffer from 'first' on.
struct CLiteral {
  std::int32_t first;   // index of its first rotation in the part's literal steps
  std::int32_t steps;   // number of steps
  std::int32_t length;  // length in commands
  std::uint8_t trail;   // rotation of the turns after its last step
};

// A command string in step form: the rotation before each step and the
// rotation after the last one; length counts the commands it stands for.
struct CStepString {
  std::uint8_t* rotations;  // rotation (0 none, 1 right, 2 half, 3 left) before each step
  std::int32_t steps;       // number of steps
  std::int32_t length;      // commands of the normal-form string it stands for
  std::uint8_t trail;       // rotation of the turns after the last step
};

// Bytes of slack behind every step buffer, so that copies and hashes may move
// whole 16-byte blocks past the end.
constexpr int kStepSlack = 32;
// Arguments kept per worker; a candidate that needs more builds the rest on the fly.
constexpr int kCachedArguments = 64;

// Aligned to cache lines so that no two threads' workers share one.
struct alignas(64) CSearchWorker {
  std::int64_t candidateOrdinal;  // accepted candidates enumerated so far, all sizes (64-bit: passes 2^31 in size 19)
  std::int64_t localOrdinal;      // those of them that passed the computer filter
  std::int32_t threadCount;       // threads in the parallel region
  std::int32_t threadIndex;       // this thread, 0 to threadCount - 1
  bool skipSubtrees;              // step over subtrees without own candidates (tables ready, work shared)
  std::int64_t nextOwned;         // the next candidate ordinal this thread evaluates
  std::int32_t visitMarks[kCellCount];  // per-cell segment generation of the last count

  std::uint8_t partA[kPartCapacity];  // body of p, codes 0-3
  std::int32_t lengthA;
  std::uint8_t partB[kPartCapacity];  // argument of the recursive call, codes 0-3
  std::int32_t lengthB;
  std::uint8_t partC[kPartCapacity];  // argument of the main call, codes 0-2
  std::int32_t lengthC;
  std::uint8_t partD[kPartCapacity];  // main prefix; only partD[0] is used
  std::int32_t lengthD;               // 0 or 1

  // The three buffers are sized at start-up from a bound that no candidate
  // of the configuration can exceed (StreamCapacityFor).
  std::uint8_t* stream;  // the flattened, normalised command stream
  std::int32_t streamLength;
  std::uint8_t* arg1;  // current value of X during expansion
  std::int32_t arg1Length;
  std::uint8_t* arg2;  // next value of X during expansion
  std::int32_t arg2Length;

  // The optimised evaluation works on the step form of the same strings.
  CStepString stepStream;  // the command stream
  CStepString stepArg1;    // arguments past the cache, alternately
  CStepString stepArg2;
  CLiteral literalsA[kPartCapacity + 1];  // A split at its parameter codes
  std::int32_t literalCountA;
  std::uint8_t literalStepsA[kPartCapacity + kStepSlack];
  CLiteral literalsB[kPartCapacity + 1];  // B split at its parameter codes
  std::int32_t literalCountB;
  std::uint8_t literalStepsB[kPartCapacity + kStepSlack];

  // The arguments C, B[C], B[B[C]], ... depend on B and C alone, and the
  // enumeration varies A fastest: they are kept while B and C stay the same.
  std::uint8_t cachedB[kPartCapacity];  // the B and C the cache holds
  std::int32_t cachedLengthB;           // -1: the cache holds nothing
  std::uint8_t cachedC[kPartCapacity];
  std::int32_t cachedLengthC;
  bool cachedTurnsOnly;                 // neither B nor C holds a step
  std::int32_t cachedArguments;         // arguments built, from argument 0 = C
  std::int32_t cachedSteps;             // rotations used in argumentSteps
  CStepString arguments[kCachedArguments];
  std::uint8_t* argumentSteps;          // their rotations, back to back
  // While every argument is a run of turns, a piece is A with X replaced by
  // a rotation: one piece for each of the four rotations.
  CStepString turnPieces[4];
  std::uint8_t turnPieceSteps[4][kPartCapacity + kStepSlack];

  CSeenStreams* seenStreams;  // the run's walked streams; null: every stream is walked

  // The candidate expanded last, whose lookup and walks wait until the next
  // candidate is expanded: the lookup's cache line then has arrived.
  bool pendingValid;
  CStepString pendingStream;  // trades buffers with stepStream
  CFingerprint pendingPrint;
  std::int32_t pendingSize;
  std::uint8_t pendingA[kPartCapacity];
  std::int32_t pendingLengthA;
  std::uint8_t pendingB[kPartCapacity];
  std::int32_t pendingLengthB;
  std::uint8_t pendingC[kPartCapacity];
  std::int32_t pendingLengthC;
  std::uint8_t pendingD[kPartCapacity];
  std::int32_t pendingLengthD;

  // Per level, the best score at or above which no candidate of the current
  // size can improve it; recomputed when the size changes.
  std::int32_t* skipAt;
  std::int32_t skipAtSize;
  CZorbelLevel** activeLevels;        // the levels walked for the current candidate
  std::int32_t* activeCollected;      // and their collected counts

  // Work done, for the benchmark; updated once per evaluated candidate, never per command.
  std::int64_t evaluatedCount;  // candidates evaluated by this thread
  std::int64_t walkCount;       // level walks run
  std::int64_t moveCount;       // table lookups of all walks: one per command, or per step in step form
};

// Totals of the last RunParallelSearch, summed over its threads.
struct CSearchStats {
  std::int64_t enumerated;  // candidates in the sequence (every thread sees all)
  std::int64_t evaluated;
  std::int64_t walks;
  std::int64_t moves;
};
extern CSearchStats g_SearchStats;

// Allocates a worker for the current settings, ordinals and part lengths 0.
// Returns nullptr when the memory cannot be had.
CSearchWorker* CreateWorker();
void DestroyWorker(CSearchWorker* worker);
