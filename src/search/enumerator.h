// Canonical candidates of one size in a fixed order. Every thread of every
// computer runs the same enumeration, which is what lets the ownership split
// the work without communication; each candidate this thread owns goes to
// the consumer the caller chose, resolved at compile time, so that the
// search's consumer (the evaluation) and a test's (a recorder) cost nothing
// to tell apart.
#pragma once

#include <cstdint>

#include "core/program.h"
#include "core/settings.h"
#include "search/ownership.h"
#include "search/repeated_arguments.h"
#include "search/subtree_counts.h"
#include "search/turn_rules.h"

// TConsumer: consumer(const CProgram& candidate, std::int64_t candidateOrdinal)
// for each candidate this thread owns, called before the enumeration goes on.
// A plain record: the ownership and the candidate are set up by the caller.
template <class TConsumer>
struct CEnumerator {
  COwnership ownership;
  CProgram candidate;  // the parts being placed; whole when it reaches the consumer
  TConsumer consumer;
  // Set by the owner where every candidate of the sequence meets one set of
  // best scores: the enumeration then tells, once per B and C, whether
  // their arguments repeat an earlier pair's (search/repeated_arguments.h).
  bool markRepeatedArguments;
  // The pairs without a step that come first, for the same marking; null:
  // none are marked.
  const CTurnPairs* turnPairs;
  // Of the current B and C, judged when the first of their candidates is
  // handed over (a thread that shares the work steps over most pairs
  // without one): whether their arguments are an earlier pair's, and on
  // which side of A's X they let C move (search/repeated_arguments.h).
  bool pairJudged;
  bool pairHasStep;  // B or C holds a step
  bool argumentsRepeat;
  int argumentShift;
  bool argumentsEmpty;  // C empty and B all X

  // For the candidate the consumer is handed: whether its stream is that of
  // an earlier candidate of the same size, which scores the same and wins
  // every tie. False unless markRepeatedArguments is set.
  bool CandidateRepeats() {
    if (!markRepeatedArguments) return false;
    if (!pairJudged) JudgePair();
    return argumentsRepeat ||
           (argumentShift != kNoShift && ShiftedBodyRepeats(argumentShift, candidate.a, candidate.lengthA, candidate.c,
                                                            candidate.lengthC, g_Settings.maxParamASize)) ||
           (argumentsEmpty &&
            EmptyArgumentsRepeat(candidate.lengthB, candidate.a, candidate.lengthA, g_Settings.maxParamASize));
  }

  // The whole sequence of one size: the candidates without prefix D, then
  // those with prefix l, r and s.
  void EnumerateSize(std::int64_t size);

  // Generator of C, the argument of the main call (pos codes placed so far;
  // budget codes left for C, B and A).
  void EnumerateMainArg(int pos, bool hasStep, int budget);
  // Generator of B; B[0] is already set, pos >= 1.
  void EnumerateRecArg(int pos, bool hasStep, bool hasX, int budget);
  // Generator of A; A[0] is already set, pos >= 1, and context is the turn
  // context of pos.
  void EnumerateBody(int pos, int context, bool hasStep, bool hasX, int budget);

 private:
  void Accept(int lengthA) {
    if (!TakeCandidate(&ownership)) return;
    candidate.lengthA = lengthA;
    consumer(static_cast<const CProgram&>(candidate), ownership.candidateOrdinal);
  }
  // A subtree whose candidates all come before this thread's next one is
  // counted instead of walked.
  bool SkipSubtree(std::uint64_t count) {
    if (static_cast<std::uint64_t>(ownership.candidateOrdinal) + count >=
        static_cast<std::uint64_t>(ownership.nextOwned)) {
      return false;
    }
    SkipCandidates(&ownership, count);
    return true;
  }
  void BodyFrom(int pos, int context, bool hasStep, bool hasX, int budget);
  void JudgePair() {
    const CProgram& p = candidate;
    argumentsRepeat = ArgumentsRepeatAnEarlierPair(p.b, p.lengthB, p.c, p.lengthC) ||
                      (!pairHasStep && turnPairs && turnPairs->Repeats(p.b, p.lengthB, p.c, p.lengthC));
    argumentShift = ArgumentShiftOf(p.b, p.lengthB, p.c, p.lengthC);
    argumentsEmpty = ArgumentsAllEmpty(p.b, p.lengthB, p.lengthC);
    pairJudged = true;
  }
  void BodyFromList(int pos, int context, bool hasStep, bool hasX, int budget);
};

template <class TConsumer>
void CEnumerator<TConsumer>::EnumerateSize(std::int64_t size) {
  const CSettings& s = g_Settings;
  const std::int64_t partSum = std::int64_t{s.maxParamASize} + s.maxParamBSize + s.maxParamCSize;
  if (size - 4 <= partSum) {
    candidate.lengthD = 0;
    EnumerateMainArg(0, false, static_cast<int>(size - 4));
  }
  // The prefix never counts as the step every candidate needs.
  if (s.maxParamDSize != 0 && size >= 8 && size - 5 <= partSum) {
    candidate.lengthD = 1;
    for (std::uint8_t prefix : {kCmdLeft, kCmdRight, kCmdStep}) {
      candidate.d[0] = prefix;
      EnumerateMainArg(0, false, static_cast<int>(size - 5));
    }
  }
}

template <class TConsumer>
void CEnumerator<TConsumer>::EnumerateMainArg(int pos, bool hasStep, int budget) {
  const int context = TurnContext(candidate.c, pos);
  if (ownership.skipSubtrees && SkipSubtree(CountMainArg(pos, context, hasStep, budget))) return;
  const CSettings& s = g_Settings;
  if (budget <= s.maxParamASize + s.maxParamBSize) {
    candidate.lengthC = pos;
    if (budget > 1 && s.maxParamBSize > 0) {
      for (std::uint8_t code : kFirstCodes) {
        candidate.b[0] = code;
        EnumerateRecArg(1, hasStep || code == kCmdStep, code == kCmdParam, budget - 1);
      }
    }
  }
  if (budget <= 3 || pos >= s.maxParamCSize) return;
  std::uint8_t* c = candidate.c;
  c[pos] = kCmdStep;
  EnumerateMainArg(pos + 1, true, budget - 1);
  if (RightAllowedIn(context)) {
    c[pos] = kCmdRight;
    EnumerateMainArg(pos + 1, hasStep, budget - 1);
  }
  if (!LeftAllowedIn(context)) return;
  c[pos] = kCmdLeft;
  EnumerateMainArg(pos + 1, hasStep, budget - 1);
}

template <class TConsumer>
void CEnumerator<TConsumer>::EnumerateRecArg(int pos, bool hasStep, bool hasX, int budget) {
  const int context = TurnContext(candidate.b, pos);
  if (ownership.skipSubtrees && SkipSubtree(CountRecArg(pos, context, hasStep, hasX, budget))) return;
  const CSettings& s = g_Settings;
  if (budget <= s.maxParamASize && pos >= 2 && hasX) {
    candidate.lengthB = pos;
    // The bodies of this B and C as one subtree first: with many threads
    // most pairs of a short A hold none of a thread's candidates.
    if (budget > 0 && !(ownership.skipSubtrees && SkipSubtree(CountBody(kAtStart, hasStep, false, budget)))) {
      pairJudged = false;
      pairHasStep = hasStep;
      for (std::uint8_t code : kFirstCodes) {
        candidate.a[0] = code;
        EnumerateBody(1, ContextAfter(kAtStart, code), hasStep || code == kCmdStep, code == kCmdParam, budget - 1);
      }
    }
  }
  if (budget <= 1 || pos >= s.maxParamBSize) return;
  std::uint8_t* b = candidate.b;
  b[pos] = kCmdParam;
  EnumerateRecArg(pos + 1, hasStep, true, budget - 1);
  b[pos] = kCmdStep;
  EnumerateRecArg(pos + 1, true, hasX, budget - 1);
  if (RightAllowedIn(context)) {
    b[pos] = kCmdRight;
    EnumerateRecArg(pos + 1, hasStep, hasX, budget - 1);
  }
  if (!LeftAllowedIn(context)) return;
  b[pos] = kCmdLeft;
  EnumerateRecArg(pos + 1, hasStep, hasX, budget - 1);
}

template <class TConsumer>
void CEnumerator<TConsumer>::EnumerateBody(int pos, int context, bool hasStep, bool hasX, int budget) {
  if (ownership.skipSubtrees && SkipSubtree(CountBody(context, hasStep, hasX, budget))) return;
  BodyFrom(pos, context, hasStep, hasX, budget);
}

// A small body subtree holding some of this thread's candidates: each of
// them is taken from the subtree's list of completions, the others are
// counted.
template <class TConsumer>
void CEnumerator<TConsumer>::BodyFromList(int pos, int context, bool hasStep, bool hasX, int budget) {
  const int index = BodyIndex(context, hasStep, hasX, budget);
  const std::uint32_t* list = g_SubtreeCounts.bodyList + g_SubtreeCounts.bodyListStart[index];
  const std::int64_t count = static_cast<std::int64_t>(g_SubtreeCounts.body[index]);
  std::uint8_t* a = candidate.a + pos;
  std::int64_t done = 0;  // completions counted or evaluated so far
  for (;;) {
    const std::int64_t skip = ownership.nextOwned - ownership.candidateOrdinal - 1;
    if (skip >= count - done) break;
    SkipCandidates(&ownership, static_cast<std::uint64_t>(skip));
    const std::uint32_t codes = list[done + skip];
    for (int i = 0; i < budget; ++i) a[i] = static_cast<std::uint8_t>(codes >> (8 * i));
    Accept(pos + budget);
    done += skip + 1;
  }
  SkipCandidates(&ownership, static_cast<std::uint64_t>(count - done));
}

// The generator of A after its own subtree test, with the turn context of
// pos passed down instead of read back from the part. Each child is tested
// before the call, so that a thread stepping over most leaves makes no call
// for them.
template <class TConsumer>
void CEnumerator<TConsumer>::BodyFrom(int pos, int context, bool hasStep, bool hasX, int budget) {
  if (budget == 0) {
    if (hasStep && hasX) Accept(pos);
    return;
  }
  const bool skipping = ownership.skipSubtrees;
  if (skipping && budget <= kListedBudget) {
    BodyFromList(pos, context, hasStep, hasX, budget);
    return;
  }
  std::uint8_t* a = candidate.a;
  if (budget == 1) {
    // The last code, placed here rather than by a call per candidate: the
    // children of BodyFrom(budget 0) in the same order, X, s, r, l.
    a[pos] = kCmdParam;
    if (hasStep) Accept(pos + 1);
    a[pos] = kCmdStep;
    if (hasX) Accept(pos + 1);
    if (!(hasStep && hasX)) return;
    if (RightAllowedIn(context)) {
      a[pos] = kCmdRight;
      Accept(pos + 1);
    }
    if (!LeftAllowedIn(context)) return;
    a[pos] = kCmdLeft;
    Accept(pos + 1);
    return;
  }
  auto child = [&](std::uint8_t code, int childContext, bool childStep, bool childX) {
    if (skipping && SkipSubtree(CountBody(childContext, childStep, childX, budget - 1))) return;
    a[pos] = code;
    BodyFrom(pos + 1, childContext, childStep, childX, budget - 1);
  };
  child(kCmdParam, ContextAfter(context, kCmdParam), hasStep, true);
  child(kCmdStep, ContextAfter(context, kCmdStep), true, hasX);
  if (RightAllowedIn(context)) child(kCmdRight, ContextAfter(context, kCmdRight), hasStep, hasX);
  if (!LeftAllowedIn(context)) return;
  child(kCmdLeft, ContextAfter(context, kCmdLeft), hasStep, hasX);
}
