// Pairs of B and C whose arguments are those of an earlier pair, so that
// their candidates need no evaluation.
//
// A candidate's stream is D, then A with X replaced by each argument in
// turn: C, B[C], B[B[C]], ... (B[x] is B with every X replaced by x). When C
// is a power of a word t (or empty) and every run of codes between the X of
// B is a power of t too, every argument is a power of t, and its exponent
// depends only on how many X and how many copies of t B holds, not on their
// order. Each B of the same X and copies in another order then makes the
// same arguments, hence the same stream for every D and A (but for the
// order of the two turns of a half turn, ll or rr, as the stream's turns are
// folded: that walks alike and is as long), and the earliest
// of them in the enumeration comes first in every size: each of its
// candidates has the stream, the size and a smaller ordinal of the same
// candidate with a later B, so it scores what that one scores and wins every
// tie. The later ones can never take a best.
#pragma once

#include <cstdint>

// True when a B of the same length, before B in the enumeration's order
// (X, s, r, l at the first difference) and as canonical as the enumeration
// makes it, gives C the same arguments. False when no such B is known
// (every B for which a search of its orders would be long included).
bool ArgumentsRepeatAnEarlierPair(const std::uint8_t* b, int lengthB, const std::uint8_t* c, int lengthC);

// Where B holds one X, B = uXv, the arguments are u^k C v^k. Where u and C
// commute (u is empty, or both are powers of one word, or both are turns
// alone, whose order changes no rotation and no length), this is C u^k v^k;
// where v and C commute, u^k v^k C. An A of one X then makes the same pieces as
// the A with C written next to its X (before it, or after it) and an empty
// C: the same size, and earlier, since the candidates of an empty C come
// first. Set once per B and C: the sides C may move to, kNoShift where C is
// empty or B is otherwise.
enum : int { kNoShift = 0, kShiftBeforeX = 1, kShiftAfterX = 2 };
int ArgumentShiftOf(const std::uint8_t* b, int lengthB, const std::uint8_t* c, int lengthC);
// Whether A, with C moved next to its one X on one of the given sides, is a
// canonical A of at most maxLengthA codes (the candidate of the empty C
// that the enumeration made first).
bool ShiftedBodyRepeats(int shift, const std::uint8_t* a, int lengthA, const std::uint8_t* c, int lengthC,
                        int maxLengthA);

// Where C is empty and B is all X, every argument is empty and every piece
// is A with its X removed, however many X B holds. Whether an earlier
// candidate of the same size and prefix then has the stream: with three X
// or more in B and room in A, the A with one X more in front and the B with
// one X fewer (every candidate of the shorter B comes first); otherwise the
// A of as many codes with all its X in front, where that is canonical and
// is not A itself (X comes first among the codes).
bool EmptyArgumentsRepeat(int lengthB, const std::uint8_t* a, int lengthA, int maxLengthA);
// Whether B is all X and C empty.
bool ArgumentsAllEmpty(const std::uint8_t* b, int lengthB, int lengthC);

// Pairs of B and C that hold no step. Every argument is then a run of turns,
// and only its rotation counts: a run of turns in the stream's normal form
// is as long as its rotation needs, and A's own turns beside its X join it
// alike. The rotations are C's, then x r + b (mod 4) of the one before, for
// the x X of B and the rotation b of its turns; the first five fix all of
// them. Of the pairs of B and C with the same rotations and as many codes,
// the first in the enumeration (by C, then by B) is evaluated; each other
// pair's candidates have the stream of that pair's candidate with the same
// D and A, of the same size and earlier. (A pair of fewer codes would come
// first too, but in an earlier size, which a run may start after.)
class CTurnPairs {
 public:
  // Every pair within the limits, B of at most kLongestB codes (a longer B
  // is never marked).
  void Build(int maxLengthB, int maxLengthC);
  // Whether this pair, which holds no step, is not the first of its
  // rotations and length.
  bool Repeats(const std::uint8_t* b, int lengthB, const std::uint8_t* c, int lengthC) const;

  static constexpr int kLongestB = 10;

 private:
  struct CFirst {
    bool set;
    std::uint8_t lengthB, lengthC;
    std::uint8_t b[kLongestB];
    std::uint8_t c[2];
  };
  static constexpr int kKeys = 1 << 10;         // five rotations of two bits
  static constexpr int kLengths = kLongestB + 1;  // codes of B and C, 2 to kLongestB + 2
  static int Slot(int key, int codes) { return key * kLengths + codes - 2; }
  CFirst first_[kKeys * kLengths];
};
