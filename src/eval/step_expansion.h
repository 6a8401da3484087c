// The expansion in step form, the one the search walks. A normalised
// command string is a series of turn runs each followed by a step, and a
// run matters only by its rotation (0 none, 1 right, 2 half, 3 left; a run
// of rotation 2 is ll or rr, 1 and 3 are one turn). Joining two strings
// only merges the run at the join, so whole runs of steps are copied as
// blocks.
#pragma once

#include <cstdint>

#include "core/commands.h"

struct CProgram;
struct CSettings;

// A command string in step form: the rotation before each step and the
// rotation after the last one; length counts the commands it stands for.
struct CStepString {
  std::uint8_t* rotations;  // rotation (0 none, 1 right, 2 half, 3 left) before each step
  std::int32_t steps;       // number of steps
  std::int32_t length;      // commands of the normal-form string it stands for
  std::uint8_t trail;       // rotation of the turns after the last step
};

// A literal run of a part between two parameter codes, in step form: its
// rotations before each step live in the part's literal step buffer from
// 'first' on.
struct CLiteral {
  std::int32_t first;   // index of its first rotation in the part's literal steps
  std::int32_t steps;   // number of steps
  std::int32_t length;  // length in commands
  std::uint8_t trail;   // rotation of the turns after its last step
};

// Bytes of slack behind every step buffer, so that copies and hashes may move
// whole 16-byte blocks past the end.
constexpr int kStepSlack = 32;
// Arguments kept per expander; a candidate that needs more builds the rest on the fly.
constexpr int kCachedArguments = 64;

// One thread's expansion state: the stream it builds, the candidate's parts
// compiled to literals, and the arguments kept from one candidate to the next.
struct CExpander {
  CStepString stream;     // the expanded stream, ready to walk
  CStepString spareArg1;  // arguments past the cache, alternately
  CStepString spareArg2;

  // A and B split at their parameter codes.
  CLiteral literalsA[kPartCapacity + 1];
  std::int32_t literalCountA;
  std::uint8_t literalStepsA[kPartCapacity + kStepSlack];
  CLiteral literalsB[kPartCapacity + 1];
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
};

// Sizes the buffers for the settings; false when the memory cannot be had.
// Free with FreeExpander either way.
bool AllocateExpander(CExpander* expander, const CSettings& settings);
void FreeExpander(CExpander* expander);
// A step buffer for a stream of the settings, with its slack (for the one
// that trades places with the expander's stream).
std::uint8_t* AllocateStepStream(const CSettings& settings);

// The stream ExpandProgram would build, in step form, into expander->stream:
// one rotation per step, the rotation of its trailing turns and its length
// in commands, which decides where expansion stops exactly as there.
void ExpandSteps(CExpander* expander, const CProgram& program);
