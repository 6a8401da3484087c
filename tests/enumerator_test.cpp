// Candidate enumeration and the work partition, observed through the
// candidate hook: which candidates a thread owns, in which order, with which
// ordinals. Only that sequence and the final counters are checked, so the
// tests hold for any enumerator that produces the same owned sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/settings.h"
#include "search/candidate_ordinal.h"
#include "eval/expansion.h"
#include "search/enumerator.h"
#include "search/ownership.h"
#include "search/repeated_arguments.h"
#include "search/subtree_counts.h"
#include "test_support.h"

namespace {

struct CCandidate {
  std::string a, b, c, d;
  std::int64_t ordinal = 0;
  std::int64_t local = 0;

  int Size() const { return static_cast<int>(a.size() + b.size() + c.size() + d.size()) + 4; }
  // The letters only; ordinals are checked separately.
  std::string Text() const { return "D=" + d + " C=" + c + " B=" + b + " A=" + a; }
};

std::vector<std::string> Texts(const std::vector<CCandidate>& candidates) {
  std::vector<std::string> texts;
  for (const CCandidate& c : candidates) texts.push_back(c.Text());
  return texts;
}

std::string Cand(const std::string& d, const std::string& c, const std::string& b,
                 const std::string& a) {
  return CCandidate{a, b, c, d}.Text();
}

// Records every candidate the thread owns, with its ordinals.
struct CRecorder {
  std::vector<CCandidate>* sink;
  const COwnership* ownership;
  void operator()(const CProgram& p, std::int64_t ordinal) const {
    CCandidate c;
    c.a = zt::Letters(p.a, p.lengthA);
    c.b = zt::Letters(p.b, p.lengthB);
    c.c = zt::Letters(p.c, p.lengthC);
    c.d = zt::Letters(p.d, p.lengthD);
    c.ordinal = ordinal;
    c.local = ownership->localOrdinal;
    sink->push_back(c);
  }
};

struct CRun {
  std::vector<CCandidate> owned;
  std::int64_t candidateOrdinal = 0;  // the worker's counters after the last size
  std::int64_t localOrdinal = 0;
};

struct CLimits {
  int a, b, c, d;
};

void SetLimits(const CLimits& limits) {
  g_Settings.maxParamASize = limits.a;
  g_Settings.maxParamBSize = limits.b;
  g_Settings.maxParamCSize = limits.c;
  g_Settings.maxParamDSize = limits.d;
}

// The size loop of one thread up to maxSize. Like
// the program, a thread that shares the sequence steps over subtrees without
// candidates of its own, unless stepOver is false.
CRun Search(int maxSize, int threadIndex = 0, int threadCount = 1, std::int64_t startOrdinal = 0,
            std::int64_t startLocal = 0, bool stepOver = true) {
  g_Settings.maxProgramSize = maxSize;
  if (stepOver) {
    BuildSubtreeCounts(g_Settings);
  } else {
    BuildSubtreeCounts(CSettings());  // tables for other settings are never used
  }
  CRun run;
  CEnumerator<CRecorder> search{};
  InitOwnership(&search.ownership, g_Settings, threadIndex, threadCount);
  search.ownership.candidateOrdinal = startOrdinal;
  search.ownership.localOrdinal = startLocal;
  if (search.ownership.skipSubtrees) search.ownership.nextOwned = NextOwnedOrdinal(search.ownership);
  search.consumer = CRecorder{&run.owned, &search.ownership};
  for (int size = 7; size <= maxSize; ++size) search.EnumerateSize(size);
  run.candidateOrdinal = search.ownership.candidateOrdinal;
  run.localOrdinal = search.ownership.localOrdinal;
  return run;
}

// Enumeration order of part codes: X, s, r, l, a string before its
// extensions; as characters a-d, plain string comparison gives that order.
// The prefix D orders differently: none, l, r, s.
std::string PartRanks(const std::string& part) {
  std::string ranks;
  for (char ch : part) ranks.push_back(static_cast<char>('a' + std::string("Xsrl").find(ch)));
  return ranks;
}
int PrefixRank(const std::string& d) { return d.empty() ? 0 : 1 + static_cast<int>(std::string("lrs").find(d[0])); }

auto OrderKey(const CCandidate& c) {
  return std::make_tuple(c.Size(), PrefixRank(c.d), PartRanks(c.c), PartRanks(c.b), PartRanks(c.a));
}

bool IsTurn(char ch) { return ch == 'l' || ch == 'r'; }

// Every maximal run of turns is l, r or ll.
bool CanonicalTurns(const std::string& part) {
  for (std::size_t i = 0; i < part.size();) {
    if (!IsTurn(part[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < part.size() && IsTurn(part[j])) ++j;
    const std::string run = part.substr(i, j - i);
    if (run != "l" && run != "r" && run != "ll") return false;
    i = j;
  }
  return true;
}

bool Contains(const std::string& text, char ch) { return text.find(ch) != std::string::npos; }

// All canonical strings of one length over the alphabet.
std::vector<std::string> CanonicalStrings(const std::string& alphabet, int length, bool needX) {
  std::vector<std::string> result;
  std::vector<std::string> current{""};
  for (int i = 0; i < length; ++i) {
    std::vector<std::string> next;
    for (const std::string& prefix : current) {
      for (char ch : alphabet) next.push_back(prefix + ch);
    }
    current.swap(next);
  }
  for (const std::string& s : current) {
    if (CanonicalTurns(s) && (!needX || Contains(s, 'X'))) result.push_back(s);
  }
  return result;
}

// Every candidate of sizes 7 to maxSize, built from the rules alone (not
// from the generators' recursion) and sorted into the documented order.
std::vector<CCandidate> BruteForce(const CLimits& limits, int maxSize) {
  std::map<int, std::vector<std::string>> aParts, bParts, cParts;
  for (int n = 0; n <= std::min(std::max(limits.a, limits.b), maxSize); ++n) {
    aParts[n] = bParts[n] = CanonicalStrings("Xsrl", n, true);
    cParts[n] = CanonicalStrings("srl", n, false);
  }
  std::vector<CCandidate> all;
  for (int size = 7; size <= maxSize; ++size) {
    std::vector<CCandidate> ofSize;
    for (std::string d : {"", "l", "r", "s"}) {
      if (!d.empty() && limits.d == 0) continue;
      const int budget = size - 4 - static_cast<int>(d.size());
      for (int lc = 0; lc <= std::min(limits.c, budget); ++lc) {
        if (!cParts.count(lc)) cParts[lc] = CanonicalStrings("srl", lc, false);
        for (int lb = 2; lb <= std::min(limits.b, budget - lc); ++lb) {
          const int la = budget - lc - lb;
          if (la < 1 || la > limits.a) continue;
          for (const std::string& c : cParts[lc]) {
            for (const std::string& b : bParts[lb]) {
              for (const std::string& a : aParts[la]) {
                if (Contains(a + b + c, 's')) ofSize.push_back(CCandidate{a, b, c, d});
              }
            }
          }
        }
      }
    }
    using CKey = decltype(OrderKey(ofSize.front()));
    std::vector<std::pair<CKey, std::size_t>> keyed;
    for (std::size_t i = 0; i < ofSize.size(); ++i) keyed.emplace_back(OrderKey(ofSize[i]), i);
    std::sort(keyed.begin(), keyed.end());
    for (const auto& entry : keyed) all.push_back(ofSize[entry.second]);
  }
  return all;
}

// Empty when both hold the same letters in the same order, else where they part.
std::string FirstDifference(const std::vector<CCandidate>& expected,
                            const std::vector<CCandidate>& actual) {
  const std::size_t n = std::min(expected.size(), actual.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (expected[i].Text() != actual[i].Text()) {
      return "at index " + std::to_string(i) + ": expected " + expected[i].Text() + ", got " +
             actual[i].Text();
    }
  }
  if (expected.size() != actual.size()) {
    return "expected " + std::to_string(expected.size()) + " candidates, got " +
           std::to_string(actual.size());
  }
  return "";
}

std::vector<CCandidate> OfSize(const std::vector<CCandidate>& all, int size) {
  std::vector<CCandidate> result;
  for (const CCandidate& c : all) {
    if (c.Size() == size) result.push_back(c);
  }
  return result;
}

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zt::ResetGlobals();
    g_Settings.computersCount = 1;
    g_Settings.computerId = 0;
    SetLimits({8, 8, 8, 1});
  }
  void TearDown() override { zt::ResetGlobals(); }
};

// ---------------------------------------------------------------- counts

struct CCountCase {
  const char* name;
  CLimits limits;
  std::vector<int> total;          // sizes 7, 8, ...
  std::vector<int> withoutPrefix;  // the same sizes, D empty
};
// Printed by name, so that CTest names stay the same between builds.
void PrintTo(const CCountCase& c, std::ostream* os) { *os << c.name; }

class CandidateCountTest : public SearchTest, public ::testing::WithParamInterface<CCountCase> {};

TEST_P(CandidateCountTest, PinnedPerSize) {
  const CCountCase& k = GetParam();
  SetLimits(k.limits);
  const int maxSize = 6 + static_cast<int>(k.total.size());
  const CRun run = Search(maxSize);
  std::vector<int> total, withoutPrefix;
  for (int size = 7; size <= maxSize; ++size) {
    const std::vector<CCandidate> ofSize = OfSize(run.owned, size);
    total.push_back(static_cast<int>(ofSize.size()));
    withoutPrefix.push_back(static_cast<int>(
        std::count_if(ofSize.begin(), ofSize.end(), [](const CCandidate& c) { return c.d.empty(); })));
  }
  EXPECT_EQ(total, k.total);
  EXPECT_EQ(withoutPrefix, k.withoutPrefix);
  EXPECT_EQ(run.candidateOrdinal, static_cast<std::int64_t>(run.owned.size()));
}

// Counts without prefix that are not pinned elsewhere follow from the totals:
// the candidates with prefix of size S are three copies of those without
// prefix of size S - 1.
INSTANTIATE_TEST_SUITE_P(
    Limits, CandidateCountTest,
    ::testing::Values(
        CCountCase{"Limits8Prefix", {8, 8, 8, 1}, {2, 59, 756, 6240, 39630}, {2, 53, 597, 4449, 26283}},
        CCountCase{"Limits8NoPrefix", {8, 8, 8, 0}, {2, 53, 597, 4449, 26283}, {2, 53, 597, 4449, 26283}},
        // Any non-zero MaxParamDSize allows the prefix, a negative one too.
        CCountCase{"Limits8PrefixNegative", {8, 8, 8, -1}, {2, 59, 756, 6240}, {2, 53, 597, 4449}},
        CCountCase{"Limits3Prefix", {3, 3, 3, 5}, {2, 59, 664, 3882, 13160}, {2, 53, 505, 2367, 6059}},
        // S - 4 exceeds the part limits from size 11 on, S - 5 from size 12 on:
        // size 11 holds only candidates with prefix, size 12 none at all.
        CCountCase{"Limits2Prefix", {2, 2, 2, 1}, {2, 41, 239, 671, 807, 0, 0}, {2, 35, 134, 269, 0, 0, 0}},
        CCountCase{"Limits2NoPrefix", {2, 2, 2, 0}, {2, 35, 134, 269, 0, 0}, {2, 35, 134, 269, 0, 0}}),
    zt::ParamName());

struct CNoneCase {
  const char* name;
  CLimits limits;
};
// Printed by name, so that CTest names stay the same between builds.
void PrintTo(const CNoneCase& c, std::ostream* os) { *os << c.name; }

class NoCandidateTest : public SearchTest, public ::testing::WithParamInterface<CNoneCase> {};

// A needs one code and B two; without room for them nothing is produced at
// any size, however much room C has.
TEST_P(NoCandidateTest, WithoutRoomForAOrB) {
  SetLimits(GetParam().limits);
  const CRun run = Search(14);
  EXPECT_EQ(Texts(run.owned), std::vector<std::string>{});
  EXPECT_EQ(run.candidateOrdinal, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, NoCandidateTest,
    ::testing::Values(CNoneCase{"AZero", {0, 8, 8, 1}}, CNoneCase{"ANegative", {-1, 8, 8, 1}},
                      CNoneCase{"BOne", {8, 1, 8, 1}}, CNoneCase{"BZero", {8, 0, 8, 1}},
                      CNoneCase{"BNegative", {8, -2, 8, 1}}, CNoneCase{"BothTooSmall", {0, 1, 8, 1}}),
    zt::ParamName());

// The smallest limits that allow anything: A = X, B = Xs or sX at size 7,
// and the same with each prefix at size 8.
TEST_F(SearchTest, SmallestLimitsGiveTheMinimalCandidates) {
  SetLimits({1, 2, 0, 1});
  const CRun run = Search(10);
  EXPECT_EQ(Texts(run.owned),
            (std::vector<std::string>{Cand("", "", "Xs", "X"), Cand("", "", "sX", "X"),
                                      Cand("l", "", "Xs", "X"), Cand("l", "", "sX", "X"),
                                      Cand("r", "", "Xs", "X"), Cand("r", "", "sX", "X"),
                                      Cand("s", "", "Xs", "X"), Cand("s", "", "sX", "X")}));
}

// ---------------------------------------------------------------- order

TEST_F(SearchTest, FirstAndLastCandidatesOfSizes7And8) {
  const CRun run = Search(8);
  const std::vector<std::string> size7 = Texts(OfSize(run.owned, 7));
  const std::vector<CCandidate> candidates8 = OfSize(run.owned, 8);
  const std::vector<std::string> size8 = Texts(candidates8);
  EXPECT_EQ(size7, (std::vector<std::string>{Cand("", "", "Xs", "X"), Cand("", "", "sX", "X")}));
  ASSERT_EQ(size8.size(), 59u);
  EXPECT_EQ(std::vector<std::string>(size8.begin(), size8.begin() + 5),
            (std::vector<std::string>{Cand("", "", "XX", "Xs"), Cand("", "", "XX", "sX"),
                                      Cand("", "", "XXs", "X"), Cand("", "", "Xs", "XX"),
                                      Cand("", "", "Xs", "Xs")}));
  // The 43rd is the first with a non-empty C.
  EXPECT_EQ(size8[42], Cand("", "s", "XX", "X"));
  for (int i = 0; i < 42; ++i) EXPECT_EQ(candidates8[i].c, "") << "index " << i;
  // With prefix s the candidate A = X, B = XX would have its only step in D,
  // so the s block, like the others, holds just the two of size 7.
  EXPECT_EQ(std::vector<std::string>(size8.end() - 6, size8.end()),
            (std::vector<std::string>{Cand("l", "", "Xs", "X"), Cand("l", "", "sX", "X"),
                                      Cand("r", "", "Xs", "X"), Cand("r", "", "sX", "X"),
                                      Cand("s", "", "Xs", "X"), Cand("s", "", "sX", "X")}));
}

struct CWholeCase {
  const char* name;
  CLimits limits;
  int maxSize;
};
// Printed by name, so that CTest names stay the same between builds.
void PrintTo(const CWholeCase& c, std::ostream* os) { *os << c.name; }

class WholeEnumerationTest : public SearchTest, public ::testing::WithParamInterface<CWholeCase> {};

// Rule by rule over every candidate, so that a failure names the broken rule.
TEST_P(WholeEnumerationTest, EveryCandidateIsCanonicalAndInStrictOrder) {
  const CWholeCase& k = GetParam();
  SetLimits(k.limits);
  const CRun run = Search(k.maxSize);
  ASSERT_FALSE(run.owned.empty());
  for (std::size_t i = 0; i < run.owned.size(); ++i) {
    const CCandidate& c = run.owned[i];
    SCOPED_TRACE("candidate " + std::to_string(i + 1) + ": " + c.Text());
    for (const std::string* part : {&c.a, &c.b, &c.c}) {
      for (const char* banned : {"lr", "rl", "rr", "lll"}) {
        EXPECT_EQ(part->find(banned), std::string::npos) << "holds " << banned;
      }
    }
    EXPECT_FALSE(Contains(c.c, 'X'));
    EXPECT_TRUE(Contains(c.a, 'X'));
    EXPECT_TRUE(Contains(c.b, 'X'));
    EXPECT_TRUE(Contains(c.a + c.b + c.c, 's')) << "the prefix never counts as the step";
    EXPECT_GE(c.a.size(), 1u);
    EXPECT_LE(static_cast<int>(c.a.size()), k.limits.a);
    EXPECT_GE(c.b.size(), 2u);
    EXPECT_LE(static_cast<int>(c.b.size()), k.limits.b);
    EXPECT_LE(static_cast<int>(c.c.size()), k.limits.c);
    EXPECT_LE(c.d.size(), 1u);
    EXPECT_EQ(c.ordinal, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(c.local, c.ordinal);
    // Strictly increasing: no candidate twice, and the documented order.
    if (i > 0) {
      EXPECT_LT(OrderKey(run.owned[i - 1]), OrderKey(c)) << "after " << run.owned[i - 1].Text();
    }
    if (::testing::Test::HasFailure()) break;
  }
}

// The independent reference, compared in full: nothing missing, nothing
// extra, same order. Uneven limits exercise the budget cuts of each part.
TEST_P(WholeEnumerationTest, MatchesBruteForceReference) {
  const CWholeCase& k = GetParam();
  SetLimits(k.limits);
  const CRun run = Search(k.maxSize);
  EXPECT_EQ(FirstDifference(BruteForce(k.limits, k.maxSize), run.owned), "");
}

// Prefixed candidates of size S are those without prefix of size S - 1, in
// the same order, once for l, then r, then s.
TEST_P(WholeEnumerationTest, PrefixedBlocksRepeatThePreviousSize) {
  const CWholeCase& k = GetParam();
  SetLimits(k.limits);
  const CRun run = Search(k.maxSize);
  for (int size = 8; size <= k.maxSize; ++size) {
    SCOPED_TRACE("size " + std::to_string(size));
    std::vector<CCandidate> expected;
    for (const CCandidate& c : OfSize(run.owned, size)) {
      if (c.d.empty()) expected.push_back(c);
    }
    const std::vector<CCandidate> previous = OfSize(run.owned, size - 1);
    for (std::string d : {"l", "r", "s"}) {
      for (CCandidate c : previous) {
        if (!c.d.empty()) continue;
        c.d = d;
        expected.push_back(c);
      }
    }
    EXPECT_EQ(FirstDifference(expected, OfSize(run.owned, size)), "");
  }
}

// A program read back from a file is given the ordinal the enumeration gave
// it (every candidate of the smaller runs, a spread of the larger ones, and
// the first and last of each size).
TEST_P(WholeEnumerationTest, EveryCandidateIsFoundAtItsOrdinal) {
  const CWholeCase& k = GetParam();
  SetLimits(k.limits);
  const CRun run = Search(k.maxSize);
  const std::size_t stride = std::max<std::size_t>(1, run.owned.size() / 4000);
  for (std::size_t i = 0; i < run.owned.size(); ++i) {
    const CCandidate& c = run.owned[i];
    const bool edge = i == 0 || i + 1 == run.owned.size() || run.owned[i - 1].Size() != c.Size() ||
                      run.owned[i + 1].Size() != c.Size();
    if (i % stride != 0 && !edge) continue;
    ASSERT_EQ(CandidateOrdinalOf(zt::Program(c.a, c.b, c.c, c.d)), c.ordinal) << c.Text();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, WholeEnumerationTest,
    ::testing::Values(CWholeCase{"Limits8", {8, 8, 8, 1}, 11}, CWholeCase{"Limits3", {3, 3, 3, 1}, 14},
                      CWholeCase{"Limits2", {2, 2, 2, 1}, 12},
                      CWholeCase{"LongCShortAB", {2, 3, 6, 1}, 14},
                      CWholeCase{"LongAShortBC", {6, 2, 1, 1}, 13},
                      CWholeCase{"LongBNoC", {1, 7, 0, 1}, 13},
                      CWholeCase{"ShortC", {4, 4, 2, 1}, 13}),
    zt::ParamName());

// Programs the generators never place have no ordinal, so no tie of rank
// replaces them.
TEST_F(SearchTest, ProgramsOutsideTheSequenceHaveNoOrdinal) {
  SetLimits({3, 3, 3, 1});
  Search(12);
  ASSERT_GT(CandidateOrdinalOf(zt::Program("X", "sX", "", "")), 0);
  struct CCase {
    const char* why;
    CProgram program;
  };
  for (const CCase& k : {CCase{"a turn pair the rules leave out", zt::Program("X", "lrX", "s", "")},
                         CCase{"A without X", zt::Program("s", "sX", "", "")},
                         CCase{"no step anywhere", zt::Program("X", "lX", "", "")},
                         CCase{"A longer than MaxParamASize", zt::Program("XsXs", "sX", "", "")},
                         CCase{"larger than MaxProgramSize", zt::Program("XsX", "sXs", "sls", "l")}}) {
    EXPECT_EQ(CandidateOrdinalOf(k.program), 0) << k.why;
  }
}

// ---------------------------------------------------------------- partition

// Three computers, this one number 1, two threads: the computer takes
// ordinals 1, 4, 7, ...; of those the odd local ordinals go to thread 1.
TEST_F(SearchTest, ThreeComputersTwoThreadsSplitByOrdinal) {
  const std::vector<CCandidate> all = Search(9).owned;
  g_Settings.computersCount = 3;
  g_Settings.computerId = 1;
  const CRun thread0 = Search(9, 0, 2);
  const CRun thread1 = Search(9, 1, 2);
  const std::int64_t n = static_cast<std::int64_t>(all.size());
  const std::int64_t computerShare = (n - 1) / 3 + 1;
  ASSERT_EQ(thread1.owned.size(), static_cast<std::size_t>((computerShare + 1) / 2));
  ASSERT_EQ(thread0.owned.size(), static_cast<std::size_t>(computerShare / 2));
  for (std::size_t i = 0; i < thread1.owned.size(); ++i) {
    EXPECT_EQ(thread1.owned[i].ordinal, static_cast<std::int64_t>(1 + 6 * i));
    EXPECT_EQ(thread1.owned[i].local, static_cast<std::int64_t>(1 + 2 * i));
    EXPECT_EQ(thread1.owned[i].Text(), all[6 * i].Text());
  }
  for (std::size_t i = 0; i < thread0.owned.size(); ++i) {
    EXPECT_EQ(thread0.owned[i].ordinal, static_cast<std::int64_t>(4 + 6 * i));
    EXPECT_EQ(thread0.owned[i].local, static_cast<std::int64_t>(2 + 2 * i));
    EXPECT_EQ(thread0.owned[i].Text(), all[3 + 6 * i].Text());
  }
  for (const CRun* run : {&thread0, &thread1}) {
    EXPECT_EQ(run->candidateOrdinal, n);
    EXPECT_EQ(run->localOrdinal, computerShare);
  }
}

TEST_F(SearchTest, TwoComputersOneThreadTakeTurns) {
  g_Settings.computersCount = 2;
  g_Settings.computerId = 1;
  const std::vector<std::string> computer1 = Texts(Search(8).owned);
  g_Settings.computerId = 0;
  const std::vector<std::string> computer0 = Texts(Search(8).owned);
  ASSERT_GE(computer1.size(), 3u);
  ASSERT_GE(computer0.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(computer1.begin(), computer1.begin() + 3),
            (std::vector<std::string>{Cand("", "", "Xs", "X"), Cand("", "", "XX", "Xs"),
                                      Cand("", "", "XXs", "X")}));
  EXPECT_EQ(std::vector<std::string>(computer0.begin(), computer0.begin() + 3),
            (std::vector<std::string>{Cand("", "", "sX", "X"), Cand("", "", "XX", "sX"),
                                      Cand("", "", "Xs", "XX")}));
  // 61 candidates in sizes 7 and 8: odd ordinals to computer 1.
  EXPECT_EQ(computer1.size(), 31u);
  EXPECT_EQ(computer0.size(), 30u);
}

struct CSplitCase {
  int computers;
  int threads;
};
// Printed by name, so that CTest names stay the same between builds.
void PrintTo(const CSplitCase& c, std::ostream* os) { *os << c.computers << "computers_" << c.threads << "threads"; }

class SplitTest : public SearchTest, public ::testing::WithParamInterface<CSplitCase> {};

// Over all computers and all their threads, every candidate of the single
// thread sequence is evaluated exactly once, by the owner its ordinals name.
TEST_P(SplitTest, UnionIsTheWholeSequenceOnce) {
  const CSplitCase& k = GetParam();
  const int maxSize = 10;
  const std::vector<CCandidate> all = Search(maxSize).owned;
  const std::int64_t n = static_cast<std::int64_t>(all.size());
  std::vector<int> owners(all.size(), 0);
  g_Settings.computersCount = k.computers;
  for (int computer = 0; computer < k.computers; ++computer) {
    g_Settings.computerId = computer;
    const std::int64_t computerShare = n / k.computers + (computer >= 1 && computer <= n % k.computers);
    for (int thread = 0; thread < k.threads; ++thread) {
      SCOPED_TRACE("computer " + std::to_string(computer) + ", thread " + std::to_string(thread));
      const CRun run = Search(maxSize, thread, k.threads);
      EXPECT_EQ(run.candidateOrdinal, n);
      EXPECT_EQ(run.localOrdinal, computerShare);
      std::int64_t previous = 0;
      for (const CCandidate& c : run.owned) {
        ASSERT_GE(c.ordinal, 1);
        ASSERT_LE(c.ordinal, n);
        EXPECT_GT(c.ordinal, previous);
        previous = c.ordinal;
        EXPECT_EQ(c.ordinal % k.computers, computer);
        EXPECT_EQ(c.local % k.threads, thread);
        // The local ordinal counts this computer's candidates up to this one.
        EXPECT_EQ(c.local, (c.ordinal - computer + (computer == 0 ? 0 : k.computers)) / k.computers);
        EXPECT_EQ(c.Text(), all[c.ordinal - 1].Text());
        ++owners[c.ordinal - 1];
      }
    }
  }
  for (std::size_t i = 0; i < owners.size(); ++i) {
    EXPECT_EQ(owners[i], 1) << "ordinal " << i + 1 << ": " << all[i].Text();
    if (owners[i] != 1) break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ComputersAndThreads, SplitTest,
    ::testing::Values(CSplitCase{1, 1}, CSplitCase{1, 2}, CSplitCase{1, 3}, CSplitCase{1, 5},
                      CSplitCase{2, 1}, CSplitCase{2, 2}, CSplitCase{2, 3}, CSplitCase{2, 5},
                      CSplitCase{3, 1}, CSplitCase{3, 2}, CSplitCase{3, 3}, CSplitCase{3, 5}),
    zt::ParamName());

// Stepping over subtrees is only a shortcut: each thread owns exactly the
// candidates, ordinals and final counters of the full walk.
struct CStepOverCase {
  CLimits limits;
  int maxSize;
  int computers;
  int threads;
};
// Printed by name, so that CTest names stay the same between builds.
void PrintTo(const CStepOverCase& c, std::ostream* os) { *os << "limits" << c.limits.a << "_" << c.limits.b << "_" << c.limits.c << (c.limits.d ? "_prefix" : "") << "_size" << c.maxSize << "_" << c.computers << "computers_" << c.threads << "threads"; }

class StepOverTest : public SearchTest, public ::testing::WithParamInterface<CStepOverCase> {};

TEST_P(StepOverTest, OwnedSequenceEqualsTheFullWalk) {
  const CStepOverCase& k = GetParam();
  SetLimits(k.limits);
  g_Settings.computersCount = k.computers;
  for (int computer = 0; computer < k.computers; ++computer) {
    g_Settings.computerId = computer;
    for (int thread = 0; thread < k.threads; ++thread) {
      SCOPED_TRACE("computer " + std::to_string(computer) + ", thread " + std::to_string(thread));
      const CRun full = Search(k.maxSize, thread, k.threads, 0, 0, false);
      const CRun stepped = Search(k.maxSize, thread, k.threads, 0, 0, true);
      ASSERT_EQ(Texts(stepped.owned), Texts(full.owned));
      for (std::size_t i = 0; i < full.owned.size(); ++i) {
        ASSERT_EQ(stepped.owned[i].ordinal, full.owned[i].ordinal);
        ASSERT_EQ(stepped.owned[i].local, full.owned[i].local);
      }
      EXPECT_EQ(stepped.candidateOrdinal, full.candidateOrdinal);
      EXPECT_EQ(stepped.localOrdinal, full.localOrdinal);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    LimitsComputersThreads, StepOverTest,
    ::testing::Values(CStepOverCase{{8, 8, 8, 1}, 11, 1, 15}, CStepOverCase{{8, 8, 8, 1}, 10, 3, 4},
                      CStepOverCase{{8, 8, 8, 0}, 10, 2, 7}, CStepOverCase{{3, 3, 3, 1}, 13, 1, 2},
                      CStepOverCase{{2, 2, 2, 1}, 12, 2, 3}, CStepOverCase{{2, 3, 6, 1}, 12, 5, 2},
                      CStepOverCase{{1, 7, 0, 1}, 12, 1, 6}, CStepOverCase{{6, 2, 1, 0}, 11, 4, 3}),
    zt::ParamName());

// Ordinals are never reset between sizes, also across a size whose
// candidates all carry a prefix and one that has none.
TEST_F(SearchTest, OrdinalsContinueAcrossSizes) {
  std::vector<CCandidate> all = Search(9).owned;
  ASSERT_EQ(all.size(), 2u + 59u + 756u);
  EXPECT_EQ(OfSize(all, 8).front().ordinal, 3);
  EXPECT_EQ(OfSize(all, 9).front().ordinal, 62);
  EXPECT_EQ(all.back().ordinal, 817);

  SetLimits({2, 2, 2, 1});
  g_Settings.computersCount = 2;
  g_Settings.computerId = 0;
  const CRun run = Search(13);
  // Sizes 7 to 10 hold 953 candidates; size 11 has 807, sizes 12 and 13 none.
  const std::vector<CCandidate> size11 = OfSize(run.owned, 11);
  ASSERT_FALSE(size11.empty());
  EXPECT_EQ(size11.front().ordinal, 954);
  EXPECT_EQ(size11.back().ordinal, 1760);
  EXPECT_EQ(run.candidateOrdinal, 1760);
  EXPECT_EQ(run.localOrdinal, 880);
}

struct COutsideCase {
  int computers;
  int computerId;
};
// Printed by name, so that CTest names stay the same between builds.
void PrintTo(const COutsideCase& c, std::ostream* os) { *os << c.computers << "computers_id" << (c.computerId < 0 ? "minus" : "") << (c.computerId < 0 ? -static_cast<long long>(c.computerId) : c.computerId); }

class OutsideComputerTest : public SearchTest, public ::testing::WithParamInterface<COutsideCase> {};

// A ComputerID that no remainder can equal takes no candidate, but the
// counting goes on as on every other computer.
TEST_P(OutsideComputerTest, EvaluatesNothing) {
  g_Settings.computersCount = GetParam().computers;
  g_Settings.computerId = GetParam().computerId;
  const CRun run = Search(9);
  EXPECT_EQ(Texts(run.owned), std::vector<std::string>{});
  EXPECT_EQ(run.candidateOrdinal, 817);
  EXPECT_EQ(run.localOrdinal, 0);
}

INSTANTIATE_TEST_SUITE_P(Ids, OutsideComputerTest,
                         ::testing::Values(COutsideCase{1, 1}, COutsideCase{2, 2}, COutsideCase{3, 7},
                                           COutsideCase{2, -1}, COutsideCase{3, INT_MIN}),
                         zt::ParamName());

// The ordinals pass 2^31 in long searches; the split must go on exactly as
// it would with unbounded integers rather than wrap to negative remainders.
TEST_F(SearchTest, OrdinalsPast32BitsKeepTheSplit) {
  g_Settings.computersCount = 3;
  const std::int64_t start = INT32_MAX - 1;  // the two of size 7 get 2^31 - 1 and 2^31
  g_Settings.computerId = 1;                 // (2^31 - 1) % 3 == 1
  CRun run = Search(7, 0, 1, start, INT32_MAX - 1);
  ASSERT_EQ(run.owned.size(), 1u);
  EXPECT_EQ(run.owned[0].Text(), Cand("", "", "Xs", "X"));
  EXPECT_EQ(run.owned[0].ordinal, std::int64_t{INT32_MAX});
  EXPECT_EQ(run.owned[0].local, std::int64_t{INT32_MAX});

  g_Settings.computerId = 2;  // 2^31 % 3 == 2
  run = Search(7, 0, 2, start, INT32_MAX);
  ASSERT_EQ(run.owned.size(), 1u);  // local 2^31 is even: thread 0
  EXPECT_EQ(run.owned[0].Text(), Cand("", "", "sX", "X"));
  EXPECT_EQ(run.owned[0].ordinal, std::int64_t{INT32_MAX} + 1);
  EXPECT_EQ(run.owned[0].local, std::int64_t{INT32_MAX} + 1);
  EXPECT_EQ(run.candidateOrdinal, std::int64_t{INT32_MAX} + 1);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- seeking

// A run that starts at a size (--from-size) or past an ordinal (--resume)
// owns exactly the candidates a full run owns from there, with the same
// ordinals, however the work is split.
TEST_F(SearchTest, SeekingOwnsWhatTheFullRunOwnsFromThere) {
  const int maxSize = 11;
  g_Settings.maxProgramSize = maxSize;
  ASSERT_TRUE(BuildSubtreeCounts(g_Settings));
  EXPECT_EQ(CandidatesBeforeSize(g_Settings, 9), 2u + 59u);
  EXPECT_EQ(CandidatesOfSize(g_Settings, 10), 6240u);
  const std::int64_t before = static_cast<std::int64_t>(CandidatesBeforeSize(g_Settings, 10));
  const struct {
    int computers, computerId, threads;
  } splits[] = {{1, 0, 1}, {1, 0, 4}, {3, 2, 2}};
  for (const auto& split : splits) {
    g_Settings.computersCount = split.computers;
    g_Settings.computerId = split.computerId;
    for (std::int64_t doneUpTo : {std::int64_t{0}, before + 1, before + 777, before + 6240 + 5000}) {
      for (int thread = 0; thread < split.threads; ++thread) {
        SCOPED_TRACE(std::to_string(split.computers) + " computers, thread " + std::to_string(thread) + " of " +
                     std::to_string(split.threads) + ", done up to " + std::to_string(doneUpTo));
        std::vector<std::string> expected;
        for (const CCandidate& c : Search(maxSize, thread, split.threads).owned) {
          if (c.ordinal > std::max(before, doneUpTo)) expected.push_back(c.Text() + " #" + std::to_string(c.ordinal));
        }
        CRun run;
        CEnumerator<CRecorder> search{};
        InitOwnership(&search.ownership, g_Settings, thread, split.threads);
        SeekOwnership(&search.ownership, g_Settings, before, doneUpTo);
        search.consumer = CRecorder{&run.owned, &search.ownership};
        for (int size = 10; size <= maxSize; ++size) search.EnumerateSize(size);
        std::vector<std::string> got;
        for (const CCandidate& c : run.owned) {
          if (c.ordinal > doneUpTo) got.push_back(c.Text() + " #" + std::to_string(c.ordinal));
        }
        EXPECT_EQ(got, expected);
        // Candidates at or below doneUpTo are never handed out where the
        // counts let the enumeration go straight past them.
        EXPECT_EQ(got.size(), run.owned.size());
      }
    }
  }
}

}  // namespace

// Pairs of B and C whose arguments an earlier B of the same length gives C
// too: their candidates are marked, not evaluated.
namespace {

bool Repeats(const std::string& b, const std::string& c) {
  std::vector<std::uint8_t> bc, cc;
  for (char ch : b) bc.push_back(static_cast<std::uint8_t>(CodeOfLetter(ch)));
  for (char ch : c) cc.push_back(static_cast<std::uint8_t>(CodeOfLetter(ch)));
  return ArgumentsRepeatAnEarlierPair(bc.data(), static_cast<int>(bc.size()), cc.data(),
                                      static_cast<int>(cc.size()));
}

TEST(RepeatedArgumentsTest, MarksOnlyALaterOrderOfTheSameCopies) {
  struct CCase {
    const char* b;
    const char* c;
    bool repeats;
  };
  const CCase cases[] = {
      {"rXX", "", true},     // r, rrr, r^7, ...: XXr gives them too
      {"XXr", "", false},    // the earliest order
      {"XrX", "", true},     //
      {"sXXXs", "", true},   // runs of one root: XXXss
      {"sXrX", "", false},   // runs of two roots
      {"XsrX", "sr", true},  // C's root sr: XXsr
      {"XsXr", "sr", false}, // s and r are no copies of sr
      {"lXl", "l", true},    // Xll
      {"lXX", "ll", true},   // C = ll has root l
      {"XXs", "ss", false},
      {"XsX", "s", true},
      {"sXX", "ss", true},
      {"XsX", "r", false},   // s is no copy of C's root r
      {"rXrX", "r", true},   // XrXr, since XXrr is no canonical B
      {"XrXr", "r", false},  // the earliest canonical order
      {"XX", "", false},     // no copy of any root
      {"XsXs", "", true},    // XXss
      {"XXss", "", false},
      {"sXsX", "", true},
      {"rsX", "rsr", false}, // conjugates, not powers: left to the walked streams
  };
  for (const CCase& k : cases) EXPECT_EQ(Repeats(k.b, k.c), k.repeats) << "B=" << k.b << " C=" << k.c;
}

// C moves next to the one X of A where B holds one X at an end, or between
// turns where C is turns too, as far as the moved A is canonical and within
// the limit of 5 codes.
TEST(RepeatedArgumentsTest, MovesCNextToTheXOfAWhereBHoldsOneXBesideWordsThatCommuteWithC) {
  const struct {
    const char* b;
    const char* c;
    int shift;
  } pairs[] = {
      {"Xs", "s", kShiftBeforeX | kShiftAfterX},       // s commutes with s
      {"rsX", "ss", kShiftAfterX},
      {"sXs", "s", kShiftBeforeX | kShiftAfterX},
      {"sXs", "sl", kNoShift},
      {"slXs", "slsl", kShiftBeforeX},                 // powers of sl
      {"ssXsl", "s", kShiftBeforeX},
      {"XsX", "s", kNoShift},
      {"Xs", "", kNoShift},                            // nothing to move
      {"rXs", "l", kShiftBeforeX},                     // r and l commute
      {"sXlr", "r", kShiftAfterX},
      {"rXl", "ll", kShiftBeforeX | kShiftAfterX},
      {"rXl", "sl", kNoShift},                         // sl and r do not commute
  };
  for (const auto& k : pairs) {
    const std::vector<unsigned char> b = zt::Codes(k.b), c = zt::Codes(k.c);
    EXPECT_EQ(ArgumentShiftOf(b.data(), static_cast<int>(b.size()), c.data(), static_cast<int>(c.size())), k.shift)
        << "B=" << k.b << " C=" << k.c;
  }
  struct CCase {
    int shift;
    const char* a;
    const char* c;
    bool repeats;
  };
  const CCase cases[] = {
      {kShiftBeforeX, "sX", "ss", true},   // A = s ss X
      {kShiftBeforeX, "lX", "ls", true},   // l l s X
      {kShiftBeforeX, "lX", "rs", false},  // l r s X is not canonical
      {kShiftBeforeX, "llX", "ls", false}, // nor l l l s X
      {kShiftBeforeX, "XsX", "s", false},  // two X
      {kShiftBeforeX, "sXs", "sss", false},  // 6 codes
      {kShiftAfterX, "Xl", "sl", true},    // X s l l
      {kShiftAfterX, "Xr", "sl", false},   // X s l r
      {kShiftAfterX, "Xsl", "r", true},    // X r s l: a run after X may start with r
      {kShiftAfterX, "sX", "ll", true},    // s X l l
      {kShiftBeforeX | kShiftAfterX, "rX", "l", true},  // not r l X, but r X l
  };
  for (const CCase& k : cases) {
    const std::vector<unsigned char> a = zt::Codes(k.a), c = zt::Codes(k.c);
    EXPECT_EQ(ShiftedBodyRepeats(k.shift, a.data(), static_cast<int>(a.size()), c.data(), static_cast<int>(c.size()), 5),
              k.repeats)
        << "A=" << k.a << " C=" << k.c << " shift " << k.shift;
  }
}

// With C empty and B all X every piece is A without its X: the A with its X
// in front, or with one X more and a B of one X fewer, comes first.
TEST(RepeatedArgumentsTest, EmptyArgumentsRepeatAnAWithItsXInFront) {
  EXPECT_TRUE(ArgumentsAllEmpty(zt::Codes("XXX").data(), 3, 0));
  EXPECT_FALSE(ArgumentsAllEmpty(zt::Codes("XX").data(), 2, 1));
  EXPECT_FALSE(ArgumentsAllEmpty(zt::Codes("XrX").data(), 3, 0));
  const struct {
    int lengthB;
    const char* a;
    bool repeats;
  } cases[] = {
      {2, "sX", true},      // Xs
      {2, "sXXs", true},    // XXss
      {2, "XXs", false},    // its X are in front already
      {2, "Xs", false},
      {2, "rXls", false},   // X r l s is not canonical
      {2, "lXls", true},    // X l l s
      {3, "Xs", true},      // X X s with B = XX
      {3, "sXsX", true},    // at the limit: X X s s with B = XXX
      {3, "XXss", false},
  };
  for (const auto& k : cases) {
    const std::vector<unsigned char> a = zt::Codes(k.a);
    EXPECT_EQ(EmptyArgumentsRepeat(k.lengthB, a.data(), static_cast<int>(a.size()), 4), k.repeats)
        << "B of " << k.lengthB << " X, A=" << k.a;
  }
}

// Pairs without a step repeat the first pair of the same length whose
// arguments turn alike: a later size never points back to an earlier one.
TEST(RepeatedArgumentsTest, TurnPairsRepeatTheFirstPairOfTheirRotationsAndLength) {
  CTurnPairs* pairs = new CTurnPairs;
  const std::unique_ptr<CTurnPairs> owned(pairs);
  pairs->Build(6, 2);
  const struct {
    const char* b;
    const char* c;
    bool repeats;
  } cases[] = {
      {"Xr", "", false},    // rotations 0, 1, 2, 3, 0: the first of two codes
      {"rX", "", true},     // as Xr
      {"XXXX", "", false},  // all 0
      {"XlXr", "", true},   // all 0, as XXXX
      {"XXX", "", false},   // all 0 too, but one code shorter than XXXX
      {"XX", "r", false},   // 1, 2, 0, 0, 0
      {"XXl", "", false},   // 0, 3, 1, 1, 1: the first
      {"XlX", "", true},    // as XXl
      {"lXX", "", true},
      {"XXXXXXX", "", false},  // longer than the table: never marked
  };
  for (const auto& k : cases) {
    const std::vector<unsigned char> b = zt::Codes(k.b), c = zt::Codes(k.c);
    EXPECT_EQ(pairs->Repeats(b.data(), static_cast<int>(b.size()), c.data(), static_cast<int>(c.size())), k.repeats)
        << "B=" << k.b << " C=" << k.c;
  }
}

struct CMarked {
  std::string text;  // D, C, B and A
  std::string stream;
  std::int64_t ordinal;
  bool repeats;
};

struct CMarkRecorder {
  std::vector<CMarked>* sink;
  CEnumerator<CMarkRecorder>* search;
  CPlainStream* buffers;
  void operator()(const CProgram& p, std::int64_t ordinal) const {
    ExpandProgram(p, buffers);
    CMarked m;
    m.text = "D=" + zt::Letters(p.d, p.lengthD) + " C=" + zt::Letters(p.c, p.lengthC) +
             " B=" + zt::Letters(p.b, p.lengthB) + " A=" + zt::Letters(p.a, p.lengthA);
    // Runs of turns come out as short as they can be; a half turn is ll or
    // rr by the order of its codes, which walks alike.
    m.stream.assign(buffers->stream, buffers->stream + buffers->streamLength);
    for (std::size_t i = 0; i + 1 < m.stream.size(); ++i) {
      if (m.stream[i] == kCmdRight && m.stream[i + 1] == kCmdRight) m.stream[i] = m.stream[i + 1] = kCmdLeft;
    }
    m.ordinal = ordinal;
    m.repeats = search->CandidateRepeats();
    sink->push_back(m);
  }
};

// Every marked candidate has the stream of an unmarked one before it of the
// same size, whatever the depth: that one scores what it would and wins the
// tie. Checked on the plain expansion of every candidate of sizes 7 to 12:
// the streams must be equal but for the order of the turns of a half turn.
TEST(RepeatedArgumentsTest, EveryMarkedCandidateRepeatsTheStreamOfAnEarlierOne) {
  for (const int depth : {1, 37, 150}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    g_Settings = CSettings();
    g_Settings.computersCount = 1;
    g_Settings.maxProgramSize = 12;
    SetLimits({5, 6, 3, 1});
    g_Settings.maximumDepth = depth;
    CPlainStream buffers;
    ASSERT_TRUE(AllocatePlainStream(&buffers, g_Settings));
    std::vector<CMarked> seen;
    CEnumerator<CMarkRecorder> search{};
    InitOwnership(&search.ownership, g_Settings, 0, 1);
    search.markRepeatedArguments = true;
    const std::unique_ptr<CTurnPairs> turnPairs(new CTurnPairs);
    turnPairs->Build(g_Settings.maxParamBSize, g_Settings.maxParamCSize);
    search.turnPairs = turnPairs.get();
    search.consumer = CMarkRecorder{&seen, &search, &buffers};
    std::size_t marked = 0;
    for (int size = 7; size <= g_Settings.maxProgramSize; ++size) {
      seen.clear();
      search.EnumerateSize(size);
      std::map<std::string, std::int64_t> firstUnmarked;  // by stream
      for (const CMarked& m : seen) {
        if (!m.repeats) {
          firstUnmarked.emplace(m.stream, m.ordinal);
          continue;
        }
        ++marked;
        const auto earlier = firstUnmarked.find(m.stream);
        ASSERT_TRUE(earlier != firstUnmarked.end() && earlier->second < m.ordinal) << m.text;
      }
    }
    FreePlainStream(&buffers);
    EXPECT_EQ(marked, 91424u);
  }
}

}  // namespace
