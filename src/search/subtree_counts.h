// Candidate counts of enumeration subtrees, so that a thread can step over a
// subtree that holds none of its candidates: it adds the subtree's count to
// its ordinals instead of walking it. Every thread still sees the same
// ordinals at the same candidates, so the split over computers and threads
// stays exactly that of the full walk, while each thread visits only the
// part of the tree that leads to its own candidates.
#pragma once

#include <cstdint>

#include "app/settings.h"
#include "app/worker.h"
#include "level/zorbel_level.h"

// Counts above this are kept as this value: such a subtree is never stepped over.
constexpr std::uint64_t kCountCap = std::uint64_t{1} << 62;

// Builds the tables for the settings; false (no tables) when a configuration
// would need tables too large to be worth it. Not thread-safe: call before
// the threads start.
bool BuildSubtreeCounts(const CSettings& settings);
// True when the tables were built for exactly these settings.
bool SubtreeCountsReady(const CSettings& settings);

// Turn context of a part at pos, from the codes before it: 0 start, 1 after
// s or X, 2 after r, 3 after a single l, 4 after ll.
inline int TurnContext(const std::uint8_t* part, int pos) {
  if (pos == 0) return 0;
  const std::uint8_t previous = part[pos - 1];
  if (previous == kCmdStep || previous == kCmdParam) return 1;
  if (previous == kCmdRight) return 2;
  return pos >= 2 && part[pos - 2] == kCmdLeft ? 4 : 3;
}

// The canonical turn rules in those terms, shared by the generators and the
// counts: r only at the start or after s or X (C holds no X), l never after
// r or ll.
inline bool RightAllowedIn(int context) { return context <= 1; }
inline bool LeftAllowedIn(int context) { return context != 2 && context != 4; }
// The context after placing code in a context.
inline int ContextAfter(int context, std::uint8_t code) {
  if (code == kCmdStep || code == kCmdParam) return 1;
  if (code == kCmdRight) return 2;
  return context == 3 ? 4 : 3;
}

// Body subtrees up to this budget are also kept as lists of their
// completions, so that a thread sharing the work goes straight to its own
// few candidates in them instead of descending code by code.
constexpr int kListedBudget = 4;
static_assert(kListedBudget <= 4, "a listed completion packs its codes into 32 bits");

// The filled tables, read by every thread without a lock.
struct CSubtreeCountView {
  const std::uint64_t* body;  // [budget][context][hasStep][hasX]
  const std::uint64_t* rec;   // [pos][budget][context][hasStep][hasX]
  const std::uint64_t* main;  // [pos][budget][context][hasStep]
  int budgets;                // largest budget + 1
  // Completions of the body subtrees with budget <= kListedBudget, in
  // enumeration order, one code a byte from the low byte on;
  // bodyList[bodyListStart[index]] is the first of the subtree whose count
  // is body[index].
  const std::uint32_t* bodyList;
  const std::uint32_t* bodyListStart;  // [budget][context][hasStep][hasX], budget <= kListedBudget
};
extern CSubtreeCountView g_SubtreeCounts;

// Accepted candidates in the subtree of each generator call.
inline std::uint64_t CountMainArg(int pos, int context, bool hasStep, int budget) {
  return g_SubtreeCounts.main[((pos * g_SubtreeCounts.budgets + budget) * 5 + context) * 2 + hasStep];
}
inline std::uint64_t CountRecArg(int pos, int context, bool hasStep, bool hasX, int budget) {
  return g_SubtreeCounts
      .rec[(((pos * g_SubtreeCounts.budgets + budget) * 5 + context) * 2 + hasStep) * 2 + hasX];
}
inline int BodyIndex(int context, bool hasStep, bool hasX, int budget) {
  return ((budget * 5 + context) * 2 + hasStep) * 2 + hasX;
}
inline std::uint64_t CountBody(int context, bool hasStep, bool hasX, int budget) {
  return g_SubtreeCounts.body[BodyIndex(context, hasStep, hasX, budget)];
}

// The smallest candidate ordinal above the worker's that this computer and
// thread evaluate (INT64_MAX when there is none).
std::int64_t NextOwnedOrdinal(const CSearchWorker& worker);
// Steps the worker's ordinals over count candidates none of which it owns.
void SkipCandidatesOfCluster(CSearchWorker* worker, std::uint64_t count);

inline void SkipCandidates(CSearchWorker* w, std::uint64_t count) {
  if (g_Settings.computersCount != 1 || g_Settings.computerId != 0) {
    SkipCandidatesOfCluster(w, count);
    return;
  }
  // One computer: every candidate is also a local one.
  w->candidateOrdinal += static_cast<std::int64_t>(count);
  w->localOrdinal += static_cast<std::int64_t>(count);
}
