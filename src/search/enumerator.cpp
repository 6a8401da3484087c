#include "search/enumerator.h"

#include "app/settings.h"
#include "app/worker.h"
#include "search/partition.h"
#include "search/subtree_counts.h"

namespace {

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
  const int context = TurnContext(w->partC, pos);
  if (w->skipSubtrees && SkipSubtree(w, CountMainArg(pos, context, hasStep, budget))) return;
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
  if (RightAllowedIn(context)) {
    c[pos] = kCmdRight;
    EnumerateMainArg(w, pos + 1, hasStep, budget - 1);
  }
  if (!LeftAllowedIn(context)) return;
  c[pos] = kCmdLeft;
  EnumerateMainArg(w, pos + 1, hasStep, budget - 1);
}

void EnumerateRecArg(CSearchWorker* w, int pos, bool hasStep, bool hasX, int budget) {
  const int context = TurnContext(w->partB, pos);
  if (w->skipSubtrees && SkipSubtree(w, CountRecArg(pos, context, hasStep, hasX, budget))) return;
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
  if (RightAllowedIn(context)) {
    b[pos] = kCmdRight;
    EnumerateRecArg(w, pos + 1, hasStep, hasX, budget - 1);
  }
  if (!LeftAllowedIn(context)) return;
  b[pos] = kCmdLeft;
  EnumerateRecArg(w, pos + 1, hasStep, hasX, budget - 1);
}

namespace {

// A small body subtree holding some of this thread's candidates: each of
// them is taken from the subtree's list of completions, the others are
// counted.
void BodyFromList(CSearchWorker* w, int pos, int context, bool hasStep, bool hasX, int budget) {
  const int index = BodyIndex(context, hasStep, hasX, budget);
  const std::uint32_t* list = g_SubtreeCounts.bodyList + g_SubtreeCounts.bodyListStart[index];
  const std::int64_t count = static_cast<std::int64_t>(g_SubtreeCounts.body[index]);
  std::uint8_t* a = w->partA + pos;
  std::int64_t done = 0;  // completions counted or evaluated so far
  for (;;) {
    const std::int64_t skip = w->nextOwned - w->candidateOrdinal - 1;
    if (skip >= count - done) break;
    SkipCandidates(w, static_cast<std::uint64_t>(skip));
    const std::uint32_t codes = list[done + skip];
    for (int i = 0; i < budget; ++i) a[i] = static_cast<std::uint8_t>(codes >> (8 * i));
    AcceptCandidate(w, pos + budget);
    done += skip + 1;
  }
  SkipCandidates(w, static_cast<std::uint64_t>(count - done));
}

// The generator of A after its own subtree test, with the turn context of
// pos passed down instead of read back from the part. Each child is tested
// before the call, so that a thread stepping over most leaves makes no call
// for them.
void BodyFrom(CSearchWorker* w, int pos, int context, bool hasStep, bool hasX, int budget) {
  if (budget == 0) {
    if (hasStep && hasX) AcceptCandidate(w, pos);
    return;
  }
  const bool skipping = w->skipSubtrees;
  if (skipping && budget <= kListedBudget) {
    BodyFromList(w, pos, context, hasStep, hasX, budget);
    return;
  }
  std::uint8_t* a = w->partA;
  auto child = [&](std::uint8_t code, int childContext, bool childStep, bool childX) {
    if (skipping && SkipSubtree(w, CountBody(childContext, childStep, childX, budget - 1))) return;
    a[pos] = code;
    BodyFrom(w, pos + 1, childContext, childStep, childX, budget - 1);
  };
  child(kCmdParam, ContextAfter(context, kCmdParam), hasStep, true);
  child(kCmdStep, ContextAfter(context, kCmdStep), true, hasX);
  if (RightAllowedIn(context)) child(kCmdRight, ContextAfter(context, kCmdRight), hasStep, hasX);
  if (!LeftAllowedIn(context)) return;
  child(kCmdLeft, ContextAfter(context, kCmdLeft), hasStep, hasX);
}

}  // namespace

void EnumerateBody(CSearchWorker* w, int pos, bool hasStep, bool hasX, int budget) {
  const int context = TurnContext(w->partA, pos);
  if (w->skipSubtrees && SkipSubtree(w, CountBody(context, hasStep, hasX, budget))) return;
  BodyFrom(w, pos, context, hasStep, hasX, budget);
}
