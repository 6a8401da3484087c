/*
 * Counts, by memoized recursion, how many accepted candidates lie below each generator state, and
 * publishes the tables through g_SubtreeCounts. Main hands over to Rec and Rec to Body, and every
 * call spends one code of the budget. BuildSubtreeCounts sizes the tables from the limits, fills
 * them by rising budget, lists the completions of small body subtrees, and only then sets ready
 * and the view. CandidatesOfSize and CandidatesBeforeSize read that view, so they need a
 * successful build for the same settings, which SubtreeCountsReady confirms.
 */
#include "search/subtree_counts.h"

#include <algorithm>
#include <vector>


namespace {

// All ones lies above kCountCap, so no capped count can be taken for an unfilled entry.
constexpr std::uint64_t kUnknown = ~std::uint64_t{0};
// Above this many entries a table costs more than the walk it saves.
constexpr std::size_t kMaxEntries = std::size_t{1} << 22;

struct CCountTables {
  bool ready = false;
  CSettings settings;
  int maxBudget = 0;  // largest budget any generator call receives
  std::vector<std::uint64_t> body;  // [budget][context][hasStep][hasX]
  std::vector<std::uint64_t> rec;   // [pos][budget][context][hasStep][hasX]
  std::vector<std::uint64_t> main;  // [pos][budget][context][hasStep]
  std::vector<std::uint32_t> bodyList;       // completions of the small body subtrees
  std::vector<std::uint32_t> bodyListStart;  // where each subtree's completions begin
};
CCountTables g_Counts;

// The recursions pass operands of at most 2^62, so their sum is at most 2^63 and does not wrap
// before it is cut.
inline std::uint64_t Add(std::uint64_t a, std::uint64_t b) { return std::min(a + b, kCountCap); }

// Each count follows the control flow of its generator step for step.
std::uint64_t Body(int context, bool hasStep, bool hasX, int budget) {
  // The reference outlives the recursive calls below because the table keeps its size while it is
  // being filled.
  std::uint64_t& memo = g_Counts.body[static_cast<std::size_t>(BodyIndex(context, hasStep, hasX, budget))];
  if (memo != kUnknown) return memo;
  std::uint64_t sum = 0;
  if (budget == 0) {
    // One candidate if a step stands in some part and A itself holds an X. With two codes to place
    // after a move and neither flag set, the count is 2: Xs and sX.
    sum = hasStep && hasX;
  } else {
    sum = Add(sum, Body(kAfterMove, hasStep, true, budget - 1));
    sum = Add(sum, Body(kAfterMove, true, hasX, budget - 1));
    if (RightAllowedIn(context)) sum = Add(sum, Body(kAfterRight, hasStep, hasX, budget - 1));
    if (LeftAllowedIn(context)) sum = Add(sum, Body(ContextAfter(context, kCmdLeft), hasStep, hasX, budget - 1));
  }
  return memo = sum;
}

std::uint64_t Rec(int pos, int context, bool hasStep, bool hasX, int budget) {
  const CSettings& s = g_Counts.settings;
  std::uint64_t& memo =
      g_Counts.rec[(((pos * (g_Counts.maxBudget + 1) + budget) * kTurnContexts + context) * 2 + hasStep) * 2 + hasX];
  if (memo != kUnknown) return memo;
  std::uint64_t sum = 0;
  // Ends B here: all that is left goes to A, so it must fit A's limit, and B needs two codes and
  // an X. hasStep carries over into A, while hasX starts afresh from A's first code.
  if (budget <= s.maxParamASize && pos >= 2 && hasX && budget > 0) {
    for (std::uint8_t code : kFirstCodes) {
      sum = Add(sum, Body(ContextAfter(kAtStart, code), hasStep || code == kCmdStep, code == kCmdParam, budget - 1));
    }
  }
  // B may also go on, provided that one code stays for A. Both branches can add to the same entry.
  if (!(budget <= 1 || pos >= s.maxParamBSize)) {
    sum = Add(sum, Rec(pos + 1, kAfterMove, hasStep, true, budget - 1));
    sum = Add(sum, Rec(pos + 1, kAfterMove, true, hasX, budget - 1));
    if (RightAllowedIn(context)) sum = Add(sum, Rec(pos + 1, kAfterRight, hasStep, hasX, budget - 1));
    if (LeftAllowedIn(context)) sum = Add(sum, Rec(pos + 1, ContextAfter(context, kCmdLeft), hasStep, hasX, budget - 1));
  }
  return memo = sum;
}

std::uint64_t Main(int pos, int context, bool hasStep, int budget) {
  const CSettings& s = g_Counts.settings;
  std::uint64_t& memo = g_Counts.main[((pos * (g_Counts.maxBudget + 1) + budget) * kTurnContexts + context) * 2 + hasStep];
  if (memo != kUnknown) return memo;
  std::uint64_t sum = 0;
  if (budget <= s.maxParamASize + s.maxParamBSize && budget > 1 && s.maxParamBSize > 0) {
    for (std::uint8_t code : kFirstCodes) {
      sum = Add(sum, Rec(1, ContextAfter(kAtStart, code), hasStep || code == kCmdStep, code == kCmdParam, budget - 1));
    }
  }
  // C may take another code only if 3 remain after it: two for B and one for A.
  if (!(budget <= 3 || pos >= s.maxParamCSize)) {
    sum = Add(sum, Main(pos + 1, kAfterMove, true, budget - 1));
    if (RightAllowedIn(context)) sum = Add(sum, Main(pos + 1, kAfterRight, hasStep, budget - 1));
    if (LeftAllowedIn(context)) sum = Add(sum, Main(pos + 1, ContextAfter(context, kCmdLeft), hasStep, budget - 1));
  }
  return memo = sum;
}

// Appends the completions of a body subtree in the order of its generator:
// X, s, r, l, under the same turn rules.
void ListBody(int context, bool hasStep, bool hasX, int budget, int pos, std::uint32_t codes) {
  if (budget == 0) {
    if (hasStep && hasX) g_Counts.bodyList.push_back(codes);
    return;
  }
  // The shift binds tighter than the or, so code lands in byte pos. With at most kListedBudget
  // codes pos stays below 4, and Xs packs X into the low byte and s into the next.
  const auto with = [&](std::uint8_t code) { return codes | std::uint32_t{code} << (8 * pos); };
  ListBody(kAfterMove, hasStep, true, budget - 1, pos + 1, with(kCmdParam));
  ListBody(kAfterMove, true, hasX, budget - 1, pos + 1, with(kCmdStep));
  if (RightAllowedIn(context)) ListBody(kAfterRight, hasStep, hasX, budget - 1, pos + 1, with(kCmdRight));
  if (LeftAllowedIn(context)) ListBody(ContextAfter(context, kCmdLeft), hasStep, hasX, budget - 1, pos + 1, with(kCmdLeft));
}

bool SameSettings(const CSettings& a, const CSettings& b) {
  return a.computersCount == b.computersCount && a.computerId == b.computerId &&
         a.maxProgramSize == b.maxProgramSize && a.maxParamASize == b.maxParamASize &&
         a.maxParamBSize == b.maxParamBSize && a.maxParamCSize == b.maxParamCSize &&
         a.maxParamDSize == b.maxParamDSize && a.maximumDepth == b.maximumDepth;
}

}  // namespace

CSubtreeCountView g_SubtreeCounts;

bool BuildSubtreeCounts(const CSettings& s) {
  // Clears ready along with the old tables, so a build that returns false leaves
  // SubtreeCountsReady false for any settings.
  g_Counts = CCountTables();
  if (s.maxParamASize < 1 || s.maxParamBSize < 2 || s.maxProgramSize < 7) return false;
  const std::int64_t partSum = std::int64_t{s.maxParamASize} + s.maxParamBSize + std::max(s.maxParamCSize, 0);
  // A program spends 4 of its size outside the parts. With all part limits 2 and maxProgramSize 14
  // this is min(10, 6) = 6.
  const int maxBudget = static_cast<int>(std::min<std::int64_t>(s.maxProgramSize - 4, partSum));
  const std::size_t budgets = static_cast<std::size_t>(maxBudget) + 1;
  const std::size_t recEntries = static_cast<std::size_t>(s.maxParamBSize + 1) * budgets * kTurnContexts * 4;
  const std::size_t mainEntries =
      static_cast<std::size_t>(std::max(s.maxParamCSize, 0) + 1) * budgets * kTurnContexts * 2;
  // Checked before anything is allocated. The body table needs no check of its own: rec holds the
  // same entries for at least three positions.
  if (recEntries > kMaxEntries || mainEntries > kMaxEntries) return false;
  g_Counts.settings = s;
  g_Counts.maxBudget = maxBudget;
  g_Counts.body.assign(budgets * kTurnContexts * 4, kUnknown);
  g_Counts.rec.assign(recEntries, kUnknown);
  g_Counts.main.assign(mainEntries, kUnknown);
  // Fill every entry now, so that the threads only ever read the tables.
  for (int budget = 0; budget <= maxBudget; ++budget) {
    for (int context = 0; context < kTurnContexts; ++context) {
      for (int step = 0; step < 2; ++step) {
        for (int pos = 0; pos <= std::max(s.maxParamCSize, 0); ++pos) Main(pos, context, step, budget);
        // Position 0 of rec stays kUnknown: Main enters Rec at 1, with B's first code already
        // placed.
        for (int pos = 1; pos <= s.maxParamBSize; ++pos) {
          Rec(pos, context, step, false, budget);
          Rec(pos, context, step, true, budget);
        }
        Body(context, step, false, budget);
        Body(context, step, true, budget);
      }
    }
  }
  const int listed = std::min(maxBudget, kListedBudget);
  g_Counts.bodyListStart.assign(static_cast<std::size_t>(BodyIndex(0, false, false, listed + 1)), 0);
  for (int budget = 0; budget <= listed; ++budget) {
    for (int context = 0; context < kTurnContexts; ++context) {
      for (int step = 0; step < 2; ++step) {
        for (int x = 0; x < 2; ++x) {
          const int index = BodyIndex(context, step, x, budget);
          // The loops run in index order, so a subtree's list ends where the next begins; its
          // length is the count in body at the same index.
          g_Counts.bodyListStart[static_cast<std::size_t>(index)] = static_cast<std::uint32_t>(g_Counts.bodyList.size());
          ListBody(context, step, x, budget, 0, 0);
        }
      }
    }
  }
  g_Counts.ready = true;
  // Taken last, since growing a vector could move its storage and leave these pointers behind.
  g_SubtreeCounts = {g_Counts.body.data(), g_Counts.rec.data(),      g_Counts.main.data(),
                     maxBudget + 1,        g_Counts.bodyList.data(), g_Counts.bodyListStart.data()};
  return true;
}

bool SubtreeCountsReady(const CSettings& settings) {
  return g_Counts.ready && SameSettings(g_Counts.settings, settings);
}

std::uint64_t CandidatesOfSize(const CSettings& s, std::int64_t size) {
  if (size < 7 || size > s.maxProgramSize) return 0;
  const std::int64_t partSum = std::int64_t{s.maxParamASize} + s.maxParamBSize + s.maxParamCSize;
  std::uint64_t count = 0;
  if (size - 4 <= partSum) count = CountMainArg(0, kAtStart, false, static_cast<int>(size - 4));
  if (s.maxParamDSize != 0 && size >= 8 && size - 5 <= partSum) {
    count = Add(count, 3 * CountMainArg(0, kAtStart, false, static_cast<int>(size - 5)));
  }
  return count;
}

// Sizes past maxProgramSize add nothing, so a larger size yields the total of the whole search,
// and any size up to 7 yields 0.
std::uint64_t CandidatesBeforeSize(const CSettings& s, std::int64_t size) {
  std::uint64_t count = 0;
  for (std::int64_t smaller = 7; smaller < size && smaller <= s.maxProgramSize; ++smaller) {
    count = Add(count, CandidatesOfSize(s, smaller));
  }
  return count;
}
