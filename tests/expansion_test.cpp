// Flattening candidates into normalised command streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/settings.h"
#include "eval/expansion.h"
#include "test_support.h"

namespace {

using zt::Codes;
using zt::Letters;

std::string Append(const std::string& dst, const std::string& src, const std::string& arg) {
  std::vector<std::uint8_t> buffer(dst.size() + src.size() * (arg.size() + 1) + 4, 0xEE);
  const std::vector<unsigned char> d = Codes(dst), s = Codes(src), a = Codes(arg);
  std::copy(d.begin(), d.end(), buffer.begin());
  const std::int32_t n = AppendNormalized(buffer.data(), static_cast<std::int32_t>(d.size()), s.data(),
                                          static_cast<std::int32_t>(s.size()), a.data(),
                                          static_cast<std::int32_t>(a.size()));
  return Letters(buffer.data(), n);
}

bool IsNormal(const std::string& stream) {
  for (const char* bad : {"lr", "rl", "lll", "rrr"}) {
    if (stream.find(bad) != std::string::npos) return false;
  }
  return true;
}

// What a command string does to the robot: the net rotation (quarter turns
// to the right, mod 4) of each run of turns between steps. Strings with equal
// signatures drive the robot identically, and in normal form a signature has
// exactly one length, so this models expansion without its normalisation code.
using CSignature = std::vector<int>;

CSignature Concat(CSignature x, const CSignature& y) {
  x.back() = (x.back() + y.front()) % 4;
  x.insert(x.end(), y.begin() + 1, y.end());
  return x;
}

CSignature SignatureOfCode(char letter) {
  switch (letter) {
    case 'l': return {3};
    case 'r': return {1};
    default: return {0, 0};  // 's'
  }
}

CSignature Substitute(const std::string& part, const CSignature& arg) {
  CSignature result{0};
  for (char letter : part) result = Concat(result, letter == 'X' ? arg : SignatureOfCode(letter));
  return result;
}

CSignature SignatureOf(const std::string& stream) { return Substitute(stream, {0}); }

long NormalLength(const CSignature& signature) {
  long length = static_cast<long>(signature.size()) - 1;  // the steps
  for (int rotation : signature) length += rotation == 0 ? 0 : rotation == 2 ? 2 : 1;
  return length;
}

CSignature ModelStream(const std::string& a, const std::string& b, const std::string& c,
                       const std::string& d, int depth) {
  CSignature argument = SignatureOf(c);
  CSignature stream = Concat(SignatureOf(d), Substitute(a, argument));
  while (NormalLength(stream) < depth) {
    argument = Substitute(b, argument);
    stream = Concat(stream, Substitute(a, argument));
  }
  return stream;
}

TEST(AppendNormalizedTest, KeepsTheDestinationInNormalForm) {
  const struct {
    const char* dst;
    const char* src;
    const char* arg;
    const char* expected;
  } cases[] = {
      {"sr", "l", "", "s"},          // l after r cancels
      {"r", "l", "", ""},            // down to an empty stream
      {"sll", "l", "", "sr"},        // three lefts become one right
      {"ll", "l", "", "r"},          // ... also at the very start
      {"srr", "r", "", "sl"},        // three rights become one left
      {"sll", "r", "", "sl"},        // a pair loses one turn to its opposite
      {"s", "ll", "", "sll"},        // two equal turns stay
      {"l", "lll", "", ""},          // four turns are no turn
      {"rr", "rr", "", ""},
      {"", "lXr", "rs", "sr"},       // the argument's first turn cancels the part's turn
      {"sl", "XX", "l", "sr"},       // runs merge across substitutions
      {"s", "sXsX", "", "sss"},      // an empty argument vanishes
      {"ls", "", "s", "ls"},         // an empty source appends nothing
      {"", "XsX", "ll", "llsll"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Append(c.dst, c.src, c.arg), c.expected) << c.dst << " + " << c.src << " [X=" << c.arg << "]";
  }
}

class ExpandProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { zt::ResetGlobals(); }
  void TearDown() override { zt::ResetGlobals(); }

  std::unique_ptr<zt::CPlain> Expand(const std::string& a, const std::string& b, const std::string& c,
                                     const std::string& d, int depth, int maxPart = 8) {
    g_Settings.maxParamASize = g_Settings.maxParamBSize = g_Settings.maxParamCSize = maxPart;
    g_Settings.maxParamDSize = 1;
    g_Settings.maximumDepth = depth;
    auto plain = std::make_unique<zt::CPlain>();
    plain->Expand(zt::Program(a, b, c, d));
    return plain;
  }
};

TEST_F(ExpandProgramTest, StreamsOfKnownCandidates) {
  const struct {
    const char *a, *b, *c, *d;
    int depth;
    std::string stream;
  } cases[] = {
      {"rX", "Xs", "ll", "l", 0, "ll"},  // D cancels against the first piece
      {"X", "Xs", "", "", 5, std::string(6, 's')},  // pieces '', s, ss, sss
      {"X", "Xs", "", "s", 5, std::string(7, 's')},  // D stays in front
      {"X", "Xs", "", "", 1, "s"},  // an empty first piece is below every positive depth
      {"Xr", "lX", "s", "", 6, "sslsrrsr"},  // pieces sr, lsr, llsr, rsr cancel at two joins only
      {"sX", "Xl", "l", "r", 6, "rslsll"},
      {"X", "XX", "s", "", 20, std::string(31, 's')},  // the last piece is appended whole
      {"Xs", "XX", "", "", 4, "ssss"},  // arguments stay empty, one step per piece
      // A depth of 0 or less stops after D and A[C].
      {"X", "Xs", "", "", 0, ""},
      {"X", "Xs", "", "", -1, ""},
      {"sXr", "XX", "ls", "r", 0, "rslsr"},
      {"sXr", "XX", "ls", "r", -7, "rslsr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("A=") + c.a + " B=" + c.b + " C=" + c.c + " D=" + c.d +
                 " depth=" + std::to_string(c.depth));
    const auto w = Expand(c.a, c.b, c.c, c.d, c.depth);
    EXPECT_EQ(Letters(w->buffers.stream, w->buffers.streamLength), c.stream);
  }
}

TEST_F(ExpandProgramTest, GeometricArgumentsOvershootTheDepth) {
  const auto w = Expand("X", "XXXs", "r", "", 300);
  EXPECT_EQ(w->buffers.streamLength, 906);
  EXPECT_EQ(std::max(w->buffers.arg1Length, w->buffers.arg2Length), 607);
  const std::string stream = Letters(w->buffers.stream, w->buffers.streamLength);
  EXPECT_TRUE(IsNormal(stream));
  EXPECT_EQ(SignatureOf(stream), ModelStream("X", "XXXs", "r", "", 300));
}

// The buffers are sized from the configuration alone; the largest candidates
// it admits, step-heavy and turn-heavy, must fit in them.
TEST_F(ExpandProgramTest, WorstCaseCandidatesFitTheCapacity) {
  const struct {
    int a, b, c, depth;
  } configs[] = {{1, 2, 0, 1},   {2, 2, 2, 0},    {3, 3, 3, -5}, {8, 8, 8, 1},      {8, 8, 8, 50},
                 {4, 4, 4, 200}, {8, 8, 8, 300},  {16, 16, 16, 64}, {256, 256, 256, 0},
                 {256, 256, 256, 1}, {2, 8, 1, 1000}};
  const auto repeat = [](const std::string& unit, int length) {
    std::string text;
    while (static_cast<int>(text.size()) < length) text += unit;
    return text.substr(0, static_cast<std::size_t>(std::max(length, 0)));
  };
  for (const auto& cfg : configs) {
    g_Settings = CSettings();
    g_Settings.maxParamASize = cfg.a;
    g_Settings.maxParamBSize = cfg.b;
    g_Settings.maxParamCSize = cfg.c;
    g_Settings.maxParamDSize = 1;
    g_Settings.maximumDepth = cfg.depth;
    const CStreamCapacity capacity = StreamCapacityFor(g_Settings);
    const struct {
      std::string a, b, c, d;
    } candidates[] = {
        {repeat("X", cfg.a), repeat("X", cfg.b - 1) + "s", repeat("s", cfg.c), "s"},
        {repeat("X", cfg.a), repeat("X", cfg.b), repeat("s", cfg.c), ""},
        {repeat("X", cfg.a), repeat("X", cfg.b - 1) + "s", "", "l"},
        {repeat("X", cfg.a - 1) + "s", repeat("X", cfg.b), "", ""},
        {"X" + repeat("llX", cfg.a - 1), repeat("Xll", cfg.b - 1) + "s", repeat("lls", cfg.c), "r"},
        {repeat("lX", cfg.a - 1) + "X", repeat("Xr", cfg.b - 1) + "s", repeat("rsls", cfg.c), "l"},
        {repeat("X", cfg.a), repeat("XX", cfg.b - 2) + "ll", repeat("s", cfg.c), ""},
    };
    for (const auto& cand : candidates) {
      const bool valid = !cand.a.empty() && cand.a.find('X') != std::string::npos && cand.b.size() >= 2 &&
                         cand.b.find('X') != std::string::npos &&
                         (cand.a + cand.b + cand.c).find('s') != std::string::npos;
      if (!valid) continue;
      SCOPED_TRACE("limits " + std::to_string(cfg.a) + "/" + std::to_string(cfg.b) + "/" +
                   std::to_string(cfg.c) + " depth " + std::to_string(cfg.depth) + ": A=" + cand.a +
                   " B=" + cand.b + " C=" + cand.c + " D=" + cand.d);
      auto plain = std::make_unique<zt::CPlain>();
      plain->Expand(zt::Program(cand.a, cand.b, cand.c, cand.d));
      const CPlainStream* w = &plain->buffers;
      EXPECT_GE(w->streamLength, cfg.depth);
      // One code is written before a turn pair is cancelled.
      EXPECT_LT(w->streamLength, capacity.stream);
      EXPECT_LT(w->arg1Length, capacity.argument);
      EXPECT_LT(w->arg2Length, capacity.argument);
    }
  }
}

TEST_F(ExpandProgramTest, RandomCanonicalCandidatesGiveNormalStreamsOfTheirPath) {
  std::mt19937 random(20240611);
  int checked = 0;
  for (int config = 0; config < 40; ++config) {
    g_Settings = CSettings();
    g_Settings.maxParamASize = 1 + static_cast<int>(random() % 6);
    g_Settings.maxParamBSize = 2 + static_cast<int>(random() % 5);
    g_Settings.maxParamCSize = static_cast<int>(random() % 6);
    g_Settings.maxParamDSize = 1;
    g_Settings.maximumDepth = static_cast<int>(random() % 90) - 5;
    const CStreamCapacity capacity = StreamCapacityFor(g_Settings);
    zt::CPlain plain;
    const CPlainStream* w = &plain.buffers;
    for (int n = 0, taken = 0; n < 5000 && taken < 20; ++n) {
      const std::string a = zt::RandomPart(random, g_Settings.maxParamASize, "Xs");
      const std::string b = zt::RandomPart(random, g_Settings.maxParamBSize, "Xs");
      const std::string c = zt::RandomPart(random, g_Settings.maxParamCSize, "s");
      const std::string d = std::string("lrs").substr(random() % 4, 1);  // empty one time in four
      if (a.empty() || b.size() < 2 || a.find('X') == std::string::npos || b.find('X') == std::string::npos ||
          (a + b + c).find('s') == std::string::npos ||
          static_cast<int>(a.size()) > g_Settings.maxParamASize ||
          static_cast<int>(b.size()) > g_Settings.maxParamBSize ||
          static_cast<int>(c.size()) > g_Settings.maxParamCSize) {
        continue;
      }
      SCOPED_TRACE("A=" + a + " B=" + b + " C=" + c + " D=" + d + " depth=" +
                   std::to_string(g_Settings.maximumDepth));
      plain.Expand(zt::Program(a, b, c, d));
      const std::string stream = Letters(w->stream, w->streamLength);
      ASSERT_TRUE(IsNormal(stream)) << stream;
      ASSERT_GE(w->streamLength, g_Settings.maximumDepth);
      ASSERT_LT(w->streamLength, capacity.stream);
      ASSERT_EQ(SignatureOf(stream), ModelStream(a, b, c, d, g_Settings.maximumDepth)) << stream;
      ++checked;
      ++taken;
    }
  }
  EXPECT_GT(checked, 500);  // the filter above must not reject nearly everything
}

}  // namespace
