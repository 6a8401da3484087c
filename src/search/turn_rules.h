// The canonical turn rules of candidate parts, stated once for the
// generators and for the subtree counts that must follow them step for step.
#pragma once

#include <cstdint>

#include "core/commands.h"

// Where a part stands for its next code, from the codes before it.
enum : int {
  kAtStart = 0,      // nothing placed yet
  kAfterMove = 1,    // after s or X
  kAfterRight = 2,   // after r
  kAfterLeft = 3,    // after a single l
  kAfterTwoLeft = 4  // after ll
};
constexpr int kTurnContexts = 5;

inline int TurnContext(const std::uint8_t* part, int pos) {
  if (pos == 0) return kAtStart;
  const std::uint8_t previous = part[pos - 1];
  if (previous == kCmdStep || previous == kCmdParam) return kAfterMove;
  if (previous == kCmdRight) return kAfterRight;
  return pos >= 2 && part[pos - 2] == kCmdLeft ? kAfterTwoLeft : kAfterLeft;
}

// Every run of turns is one of nothing, l, r, ll: r only at the start or
// after s or X (C holds no X), l never after r or ll.
inline bool RightAllowedIn(int context) { return context <= kAfterMove; }
inline bool LeftAllowedIn(int context) { return context != kAfterRight && context != kAfterTwoLeft; }
// The context after placing code in a context.
inline int ContextAfter(int context, std::uint8_t code) {
  if (code == kCmdStep || code == kCmdParam) return kAfterMove;
  if (code == kCmdRight) return kAfterRight;
  return context == kAfterLeft ? kAfterTwoLeft : kAfterLeft;
}

// The first code of B or A, in enumeration order; each implies its flags.
constexpr std::uint8_t kFirstCodes[4] = {kCmdParam, kCmdStep, kCmdRight, kCmdLeft};
