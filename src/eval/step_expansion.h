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

// Bytes of slack behind every step buffer, so that copies and hashes may move
// whole 16-byte blocks past the end.
constexpr int kStepSlack = 32;

// Steps appended as a whole: a literal run of a part, or an argument.
// Appended after turns of rotation t, its first rotation becomes
// (t + lead) & 3; a block without steps only turns: t becomes (t + trail) & 3.
struct CBlock {
  const std::uint8_t* rotations;
  std::int32_t steps;
  std::int32_t inner;  // commands besides its first and last turn runs: its steps and the runs between them
  std::uint8_t lead;   // rotation before its first step (its trail when it has none)
  std::uint8_t trail;  // rotation of the turns after its last step
};

// A part with its parameter codes, compiled to the appends that build it
// around an argument: each literal run holding a step, or the argument.
// Turn-only runs hold no step of their own; their rotation goes into the
// 'pre' of the append after them (or into 'post' at the end), so that an
// append is never spent on them.
struct CPartAppend {
  CBlock literal;  // unused for the argument
  bool argument;
  std::uint8_t pre;  // rotation of the turn-only runs just before this append
};
struct CCompiledPart {
  CPartAppend appends[2 * kPartCapacity + 1];
  std::int32_t count;
  std::uint8_t post;  // rotation of the turn-only run after the last append
  std::uint8_t steps[kPartCapacity + kStepSlack];  // the literals' rotations
};

// Arguments kept per expander; a candidate that needs more builds the rest on the fly.
constexpr int kCachedArguments = 64;

// One thread's expansion state: the stream it builds, the candidate's parts
// compiled to their appends, and the arguments kept from one candidate to the next.
struct CExpander {
  CStepString stream;     // the expanded stream, ready to walk
  // Arguments past the cache, built alternately into two spare buffers.
  std::uint8_t* spareSteps[2];
  CBlock spareArguments[2];

  // A and B compiled to their appends.
  CCompiledPart partA;
  CCompiledPart partB;

  // The arguments C, B[C], B[B[C]], ... depend on B and C alone, and the
  // enumeration varies A fastest: they are kept while B and C stay the same.
  std::uint8_t cachedB[kPartCapacity];  // the B and C the cache holds
  std::int32_t cachedLengthB;           // -1: the cache holds nothing
  std::uint8_t cachedC[kPartCapacity];
  std::int32_t cachedLengthC;
  bool cachedTurnsOnly;                 // neither B nor C holds a step
  std::int32_t cachedArguments;         // arguments built, from argument 0 = C
  std::int32_t cachedSteps;             // rotations used in argumentSteps
  CBlock arguments[kCachedArguments];
  std::uint8_t* argumentSteps;          // their rotations, back to back

  // While every argument is a run of turns, a piece is A with X replaced by
  // a rotation: one piece for each of the four rotations.
  CBlock turnPieces[4];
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
// in commands, which decides where expansion stops exactly as there. For a
// candidate as the enumeration makes them: A and B hold X, and A, B or C a
// step: the stream then grows, and when B or C holds a step so does every
// argument after C.
void ExpandSteps(CExpander* expander, const CProgram& program);
