#include "search/enumerator.h"

#include "app/settings.h"
#include "app/worker.h"
#include "search/partition.h"
#include "search/subtree_counts.h"

namespace {

// The turn rules of canonical parts, from the codes already placed.
// r only at the start of a part, after s, or (in A and B) after X.
inline bool RightAllowed(const std::uint8_t* part, int pos, bool afterParam) {
  return pos == 0 || part[pos - 1] == kCmdStep || (afterParam && part[pos - 1] == kCmdParam);
}
// l never after r, nor after ll.
inline bool LeftAllowed(const std::uint8_t* part, int pos) {
  if (pos > 0 && part[pos - 1] == kCmdRight) return false;
  return !(pos >= 2 && part[pos - 1] == kCmdLeft && part[pos - 2] == kCmdLeft);
}

// The first code of B or A with the flags it implies, in order X, s, r, l.
constexpr std::uint8_t kFirstCodes[4] = {kCmdParam, kCmdStep, kCmdRight, kCmdLeft};

// A subtree whose candidates all come before this thread's next one is
// counted instead of walked.
inline bool SkipSubtree(CSearchWorker* w, std::uint64_t count) {
  if (static_cast<std::uint64_t>(w->candidateOrdinal) + count >= static_cast<std::uint64_t>(w->nextOwned)) {
    return false;
  }
  SkipCandidates(w, count);
  return true;
}

}  // namespace

void EnumerateMainArg(CSearchWorker* w, int pos, bool hasStep, int budget) {
  if (w->skipSubtrees &&
      SkipSubtree(w, CountMainArg(pos, TurnContext(w->partC, pos), hasStep, budget))) {
    return;
  }
  const CSettings& s = g_Settings;
  if (budget <= s.maxParamASize + s.maxParamBSize) {
    w->lengthC = pos;
    if (budget > 1 && s.maxParamBSize > 0) {
      for (std::uint8_t code : kFirstCodes) {
        w->partB[0] = code;
        EnumerateRecArg(w, 1, hasStep || code == kCmdStep, code == kCmdParam, budget - 1);
      }
    }
  }
  if (budget <= 3 || pos >= s.maxParamCSize) return;
  std::uint8_t* c = w->partC;
  c[pos] = kCmdStep;
  EnumerateMainArg(w, pos + 1, true, budget - 1);
  if (RightAllowed(c, pos, false)) {
    c[pos] = kCmdRight;
    EnumerateMainArg(w, pos + 1, hasStep, budget - 1);
  }
  if (!LeftAllowed(c, pos)) return;
  c[pos] = kCmdLeft;
  EnumerateMainArg(w, pos + 1, hasStep, budget - 1);
}

void EnumerateRecArg(CSearchWorker* w, int pos, bool hasStep, bool hasX, int budget) {
  if (w->skipSubtrees &&
      SkipSubtree(w, CountRecArg(pos, TurnContext(w->partB, pos), hasStep, hasX, budget))) {
    return;
  }
  const CSettings& s = g_Settings;
  if (budget <= s.maxParamASize && pos >= 2 && hasX) {
    w->lengthB = pos;
    if (budget > 0) {
      for (std::uint8_t code : kFirstCodes) {
        w->partA[0] = code;
        EnumerateBody(w, 1, hasStep || code == kCmdStep, code == kCmdParam, budget - 1);
      }
    }
  }
  if (budget <= 1 || pos >= s.maxParamBSize) return;
  std::uint8_t* b = w->partB;
  b[pos] = kCmdParam;
  EnumerateRecArg(w, pos + 1, hasStep, true, budget - 1);
  b[pos] = kCmdStep;
  EnumerateRecArg(w, pos + 1, true, hasX, budget - 1);
  if (RightAllowed(b, pos, true)) {
    b[pos] = kCmdRight;
    EnumerateRecArg(w, pos + 1, hasStep, hasX, budget - 1);
  }
  if (!LeftAllowed(b, pos)) return;
  b[pos] = kCmdLeft;
  EnumerateRecArg(w, pos + 1, hasStep, hasX, budget - 1);
}

namespace {

// The generator of A after its own subtree test, with the turn context of
// pos passed down instead of read back from the part. Each child is tested
// before the call, so that a thread stepping over most leaves makes no call
// for them.
void BodyFrom(CSearchWorker* w, int pos, int context, bool hasStep, bool hasX, int budget) {
  if (budget == 0) {
    if (hasStep && hasX) AcceptCandidate(w, pos);
    return;
  }
  std::uint8_t* a = w->partA;
  const bool skipping = w->skipSubtrees;
  auto child = [&](std::uint8_t code, int childContext, bool childStep, bool childX) {
    if (skipping && SkipSubtree(w, CountBody(childContext, childStep, childX, budget - 1))) return;
    a[pos] = code;
    BodyFrom(w, pos + 1, childContext, childStep, childX, budget - 1);
  };
  child(kCmdParam, 1, hasStep, true);
  child(kCmdStep, 1, true, hasX);
  if (context <= 1) child(kCmdRight, 2, hasStep, hasX);  // at the start, after s or X
  if (context == 2 || context == 4) return;                // never after r or ll
  child(kCmdLeft, context == 3 ? 4 : 3, hasStep, hasX);
}

}  // namespace

void EnumerateBody(CSearchWorker* w, int pos, bool hasStep, bool hasX, int budget) {
  if (w->skipSubtrees &&
      SkipSubtree(w, CountBody(TurnContext(w->partA, pos), hasStep, hasX, budget))) {
    return;
  }
  BodyFrom(w, pos, TurnContext(w->partA, pos), hasStep, hasX, budget);
}
