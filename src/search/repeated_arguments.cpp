#include "search/repeated_arguments.h"

#include <cstring>
#include <vector>

#include "core/commands.h"
#include "search/turn_rules.h"

namespace {

// The length of the shortest word whose power the codes are.
int RootLength(const std::uint8_t* word, int length) {
  for (int period = 1; period < length; ++period) {
    if (length % period != 0) continue;
    int i = period;
    while (i < length && word[i] == word[i - period]) ++i;
    if (i == length) return period;
  }
  return length;
}

// An order of the tokens of B (X or one copy of t), searched in the
// enumeration's order: X comes before every code of t, so before t.
struct COrderSearch {
  const std::uint8_t* root;
  int rootLength;
  const std::uint8_t* tokens;  // B's own order: 1 for a copy of t, 0 for X
  int count;
  int nodes;  // left to visit; the search gives up at zero

  // The turn context after a copy of t; -1 when a turn run breaks the rules.
  int AfterRoot(int context) const {
    for (int i = 0; i < rootLength; ++i) {
      const std::uint8_t code = root[i];
      if (code == kCmdRight && !RightAllowedIn(context)) return -1;
      if (code == kCmdLeft && !LeftAllowedIn(context)) return -1;
      context = ContextAfter(context, code);
    }
    return context;
  }

  // Whether the prefix of pos tokens, in turn context `context`, completes
  // to a canonical order before B's; below: the prefix is already before
  // B's first pos tokens, not equal to them.
  bool EarlierOrder(int pos, int xLeft, int rootsLeft, int context, bool below) {
    if (--nodes < 0) return false;
    if (pos == count) return below;
    if (xLeft > 0 && EarlierOrder(pos + 1, xLeft - 1, rootsLeft, kAfterMove, below || tokens[pos] != 0)) {
      return true;
    }
    if (rootsLeft == 0 || (!below && tokens[pos] == 0)) return false;
    const int after = AfterRoot(context);
    return after >= 0 && EarlierOrder(pos + 1, xLeft, rootsLeft - 1, after, below);
  }
};

}  // namespace

bool ArgumentsRepeatAnEarlierPair(const std::uint8_t* b, int lengthB, const std::uint8_t* c, int lengthC) {
  // Most pairs fail at once: B's first run must start as t does, and t
  // starts as C does (with B all X there is no copy of t at all).
  int first = 0;
  while (first < lengthB && b[first] == kCmdParam) ++first;
  if (first == lengthB || (lengthC > 0 && b[first] != c[0])) return false;
  // The word t: C's root, or with C empty that of B's first run.
  const std::uint8_t* root = c;
  int rootLength = lengthC > 0 ? RootLength(c, lengthC) : 0;
  std::uint8_t tokens[256];
  int count = 0, xCount = 0, roots = 0;
  for (int i = 0; i < lengthB;) {
    if (b[i] == kCmdParam) {
      if (count == static_cast<int>(sizeof tokens)) return false;
      tokens[count++] = 0;
      ++xCount;
      ++i;
      continue;
    }
    int end = i;
    while (end < lengthB && b[end] != kCmdParam) ++end;
    if (rootLength == 0) {
      root = b + i;
      rootLength = RootLength(root, end - i);
    }
    if ((end - i) % rootLength != 0) return false;
    for (int j = i; j < end; j += rootLength) {
      for (int k = 0; k < rootLength; ++k) {
        if (b[j + k] != root[k]) return false;
      }
      if (count == static_cast<int>(sizeof tokens)) return false;
      tokens[count++] = 1;
      ++roots;
    }
    i = end;
  }
  // With no copy of t (or no X) B's order is the only one.
  if (roots == 0 || xCount == 0) return false;
  COrderSearch search{root, rootLength, tokens, count, 4096};
  return search.EarlierOrder(0, xCount, roots, kAtStart, false);
}

int ArgumentShiftOf(const std::uint8_t* b, int lengthB, const std::uint8_t* c, int lengthC) {
  if (lengthC == 0 || lengthB < 2) return kNoShift;
  int x = -1;
  for (int i = 0; i < lengthB; ++i) {
    if (b[i] != kCmdParam) continue;
    if (x >= 0) return kNoShift;
    x = i;
  }
  auto turnsOnly = [](const std::uint8_t* codes, int length) {
    for (int i = 0; i < length; ++i) {
      if (!IsTurn(codes[i])) return false;
    }
    return true;
  };
  // Two words commute where xy = yx, which holds exactly when both are
  // powers of one word (u = s and C = ss, say).
  auto commute = [c, lengthC](const std::uint8_t* x, int lengthX) {
    for (int i = 0; i < lengthX + lengthC; ++i) {
      const std::uint8_t xy = i < lengthX ? x[i] : c[i - lengthX];
      const std::uint8_t yx = i < lengthC ? c[i] : x[i - lengthC];
      if (xy != yx) return false;
    }
    return true;
  };
  const bool turnC = turnsOnly(c, lengthC);
  const std::uint8_t* const v = b + x + 1;
  const int lengthV = lengthB - x - 1;
  int shift = kNoShift;
  if ((turnC && turnsOnly(b, x)) || commute(b, x)) shift |= kShiftBeforeX;
  if ((turnC && turnsOnly(v, lengthV)) || commute(v, lengthV)) shift |= kShiftAfterX;
  return shift;
}

namespace {

// Whether two canonical runs of turns, one ending where the other starts,
// make one canonical run: one of them is empty, or they are l and l.
bool RunsJoin(const std::uint8_t* before, int beforeLength, const std::uint8_t* after, int afterLength) {
  int trailing = 0;
  while (trailing < beforeLength && IsTurn(before[beforeLength - 1 - trailing])) ++trailing;
  int leading = 0;
  while (leading < afterLength && IsTurn(after[leading])) ++leading;
  if (trailing == 0 || leading == 0) return true;
  return trailing == 1 && leading == 1 && before[beforeLength - 1] == kCmdLeft && after[0] == kCmdLeft;
}

}  // namespace

bool ShiftedBodyRepeats(int shift, const std::uint8_t* a, int lengthA, const std::uint8_t* c, int lengthC,
                        int maxLengthA) {
  if (lengthA + lengthC > maxLengthA) return false;
  int x = -1;
  for (int i = 0; i < lengthA; ++i) {
    if (a[i] != kCmdParam) continue;
    if (x >= 0) return false;
    x = i;
  }
  if (x < 0) return false;
  // C before X meets the codes of A before X; after X, those after it. The
  // other side of C meets X, which ends every run.
  if ((shift & kShiftBeforeX) && RunsJoin(a, x, c, lengthC)) return true;
  return (shift & kShiftAfterX) && RunsJoin(c, lengthC, a + x + 1, lengthA - x - 1);
}

bool ArgumentsAllEmpty(const std::uint8_t* b, int lengthB, int lengthC) {
  if (lengthC != 0) return false;
  for (int i = 0; i < lengthB; ++i) {
    if (b[i] != kCmdParam) return false;
  }
  return true;
}

bool EmptyArgumentsRepeat(int lengthB, const std::uint8_t* a, int lengthA, int maxLengthA) {
  if (lengthB >= 3 && lengthA < maxLengthA) return true;
  // A's codes but X, placed after X: canonical where their turn runs are.
  int context = kAfterMove;
  bool inFront = true;  // every X of A so far comes before its other codes
  bool moved = false;
  for (int i = 0; i < lengthA; ++i) {
    const std::uint8_t code = a[i];
    if (code == kCmdParam) {
      moved |= !inFront;
      continue;
    }
    inFront = false;
    if (code == kCmdRight && !RightAllowedIn(context)) return false;
    if (code == kCmdLeft && !LeftAllowedIn(context)) return false;
    context = ContextAfter(context, code);
  }
  return moved;
}

namespace {

// The first five rotations of the arguments of a pair without a step.
int TurnKey(const std::uint8_t* b, int lengthB, const std::uint8_t* c, int lengthC) {
  unsigned rotation = 0, xCount = 0, turns = 0;
  for (int i = 0; i < lengthC; ++i) rotation += kTurnRotation[c[i]];
  for (int i = 0; i < lengthB; ++i) {
    if (b[i] == kCmdParam) {
      ++xCount;
    } else {
      turns += kTurnRotation[b[i]];
    }
  }
  int key = 0;
  for (int k = 0; k < 5; ++k) {
    rotation &= 3;
    key |= static_cast<int>(rotation) << (2 * k);
    rotation = xCount * rotation + turns;
  }
  return key;
}

// Every B of exactly `length` codes without a step, canonical and holding
// X, in the enumeration's order (X, r, l at each place).
void TurnOnlyBs(int length, std::vector<std::vector<std::uint8_t>>* out) {
  std::vector<std::uint8_t> part(static_cast<std::size_t>(length));
  auto place = [&](auto&& self, int pos, int context, bool hasX) -> void {
    if (pos == length) {
      if (hasX) out->push_back(part);
      return;
    }
    part[pos] = kCmdParam;
    self(self, pos + 1, ContextAfter(context, kCmdParam), true);
    if (RightAllowedIn(context)) {
      part[pos] = kCmdRight;
      self(self, pos + 1, ContextAfter(context, kCmdRight), hasX);
    }
    if (LeftAllowedIn(context)) {
      part[pos] = kCmdLeft;
      self(self, pos + 1, ContextAfter(context, kCmdLeft), hasX);
    }
  };
  place(place, 0, kAtStart, false);
}

}  // namespace

void CTurnPairs::Build(int maxLengthB, int maxLengthC) {
  std::memset(static_cast<void*>(first_), 0, sizeof first_);
  // C without a step is one canonical run, in the enumeration's order.
  const std::vector<std::vector<std::uint8_t>> cs = {{}, {kCmdRight}, {kCmdLeft}, {kCmdLeft, kCmdLeft}};
  const int longestB = maxLengthB < kLongestB ? maxLengthB : kLongestB;
  std::vector<std::vector<std::vector<std::uint8_t>>> bs(static_cast<std::size_t>(longestB + 1));
  for (int length = 2; length <= longestB; ++length) TurnOnlyBs(length, &bs[static_cast<std::size_t>(length)]);
  // For each number of codes, C then B in the enumeration's order.
  for (int codes = 2; codes <= longestB + 2; ++codes) {
    for (const std::vector<std::uint8_t>& c : cs) {
      const int lengthC = static_cast<int>(c.size());
      const int lengthB = codes - lengthC;
      if (lengthC > maxLengthC || lengthB < 2 || lengthB > longestB) continue;
      for (const std::vector<std::uint8_t>& b : bs[static_cast<std::size_t>(lengthB)]) {
        CFirst& first = first_[Slot(TurnKey(b.data(), lengthB, c.data(), lengthC), codes)];
        if (first.set) continue;
        first.set = true;
        first.lengthB = static_cast<std::uint8_t>(lengthB);
        first.lengthC = static_cast<std::uint8_t>(lengthC);
        std::memcpy(first.b, b.data(), static_cast<std::size_t>(lengthB));
        if (lengthC > 0) std::memcpy(first.c, c.data(), static_cast<std::size_t>(lengthC));
      }
    }
  }
}

bool CTurnPairs::Repeats(const std::uint8_t* b, int lengthB, const std::uint8_t* c, int lengthC) const {
  if (lengthB > kLongestB || lengthC > 2 || lengthB < 2) return false;
  const CFirst& first = first_[Slot(TurnKey(b, lengthB, c, lengthC), lengthB + lengthC)];
  if (!first.set) return false;
  return first.lengthB != lengthB || std::memcmp(first.b, b, static_cast<std::size_t>(lengthB)) != 0 ||
         (lengthC > 0 && std::memcmp(first.c, c, static_cast<std::size_t>(lengthC)) != 0);
}
