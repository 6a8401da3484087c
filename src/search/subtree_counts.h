// Candidate counts of enumeration subtrees, so that a thread can step over a
// subtree that holds none of its candidates: it adds the subtree's count to
// its ordinals instead of walking it. Every thread still sees the same
// ordinals at the same candidates, so the split over computers and threads
// stays exactly that of the full walk, while each thread visits only the
// part of the tree that leads to its own candidates.
#pragma once

#include <cstdint>

#include "core/settings.h"
#include "search/turn_rules.h"

// Counts above this are kept as this value: such a subtree is never stepped over.
constexpr std::uint64_t kCountCap = std::uint64_t{1} << 62;

// Builds the tables for the settings; false (no tables) when a configuration
// would need tables too large to be worth it. Not thread-safe: call before
// the threads start.
bool BuildSubtreeCounts(const CSettings& settings);
// True when the tables were built for exactly these settings.
bool SubtreeCountsReady(const CSettings& settings);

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
  return g_SubtreeCounts.main[((pos * g_SubtreeCounts.budgets + budget) * kTurnContexts + context) * 2 + hasStep];
}
inline std::uint64_t CountRecArg(int pos, int context, bool hasStep, bool hasX, int budget) {
  return g_SubtreeCounts
      .rec[(((pos * g_SubtreeCounts.budgets + budget) * kTurnContexts + context) * 2 + hasStep) * 2 + hasX];
}
inline int BodyIndex(int context, bool hasStep, bool hasX, int budget) {
  return ((budget * kTurnContexts + context) * 2 + hasStep) * 2 + hasX;
}
inline std::uint64_t CountBody(int context, bool hasStep, bool hasX, int budget) {
  return g_SubtreeCounts.body[BodyIndex(context, hasStep, hasX, budget)];
}

// Candidates of one size of the sequence, with and without prefix, and of
// all sizes from 7 up to size - 1. Only while the tables are ready for
// these settings.
std::uint64_t CandidatesOfSize(const CSettings& settings, std::int64_t size);
std::uint64_t CandidatesBeforeSize(const CSettings& settings, std::int64_t size);
