#include "eval/expansion.h"

#include <algorithm>
#include <cstring>

#include "app/settings.h"
#include "app/worker.h"

// Why these bounds hold. A normal-form string has at most two turns in a row,
// so its length is at most 3 * (its steps) + 2. Steps are never removed, and
// substituting an argument copies all of its steps. Let a, b, c be the part
// limits and M = MaximumDepth. The first piece A[C] has at most a * max(1, c)
// codes. Expansion stops after the first piece k that brings the stream to M;
// before it the stream held at most M - 1 commands, hence at most M - 1 steps.
// For k >= 1 the previous piece held the previous argument (A contains X), so
// that argument has at most M - 1 steps, the last argument at most
// b * max(1, M - 1) and the last piece at most a * b * max(1, M - 1) steps.
// One more code is written before a turn pair is cancelled.
CStreamCapacity StreamCapacityFor(const CSettings& settings) {
  const std::int64_t a = std::max<std::int64_t>(settings.maxParamASize, 1);
  const std::int64_t b = std::max<std::int64_t>(settings.maxParamBSize, 1);
  const std::int64_t c = std::max<std::int64_t>(settings.maxParamCSize, 0);
  const std::int64_t depth = settings.maximumDepth;
  const std::int64_t slack = 8;
  const std::int64_t firstPiece = 1 + a * std::max<std::int64_t>(1, c);
  CStreamCapacity capacity{firstPiece + slack, c + slack};
  if (depth > 0) {
    const std::int64_t previousSteps = std::max<std::int64_t>(1, depth - 1);
    const std::int64_t argumentSteps = b * previousSteps;
    const std::int64_t streamSteps = (depth - 1) + a * argumentSteps;
    capacity.stream = std::max(capacity.stream, 3 * streamSteps + 2 + slack);
    capacity.argument = std::max(capacity.argument, 3 * argumentSteps + 2 + slack);
  }
  return capacity;
}

namespace {

// Appends one code, cancelling lr/rl and folding three equal turns into one
// opposite turn, so the stream stays in normal form.
inline std::int32_t AppendCode(std::uint8_t* dst, std::int32_t n, std::uint8_t k) {
  dst[n++] = k;
  if (k == kCmdStep || n < 2) return n;
  const std::uint8_t p = dst[n - 2];
  if (p == kCmdStep) return n;
  if (p != k) return n - 2;
  if (n < 3 || dst[n - 3] == kCmdStep) return n;
  dst[n - 3] = static_cast<std::uint8_t>(k ^ 1);  // the opposite turn
  return n - 2;
}

}  // namespace

std::int32_t AppendNormalized(std::uint8_t* dst, std::int32_t dstLength, const std::uint8_t* src,
                              std::int32_t srcLength, const std::uint8_t* arg,
                              std::int32_t argLength) {
  std::int32_t n = dstLength;
  for (std::int32_t i = 0; i < srcLength; ++i) {
    if (src[i] == kCmdParam) {
      for (std::int32_t j = 0; j < argLength; ++j) n = AppendCode(dst, n, arg[j]);
    } else {
      n = AppendCode(dst, n, src[i]);
    }
  }
  return n;
}

void ExpandProgram(CSearchWorker* w) {
  const std::int32_t depth = g_Settings.maximumDepth;
  std::memcpy(w->stream, w->partD, static_cast<std::size_t>(w->lengthD));
  w->streamLength = w->lengthD;
  std::memcpy(w->arg1, w->partC, static_cast<std::size_t>(w->lengthC));
  w->arg1Length = w->lengthC;
  w->streamLength = AppendNormalized(w->stream, w->streamLength, w->partA, w->lengthA, w->arg1, w->arg1Length);
  if (w->streamLength >= depth) return;
  for (;;) {
    w->arg2Length = AppendNormalized(w->arg2, 0, w->partB, w->lengthB, w->arg1, w->arg1Length);
    w->streamLength = AppendNormalized(w->stream, w->streamLength, w->partA, w->lengthA, w->arg2, w->arg2Length);
    if (w->streamLength >= depth) return;
    w->arg1Length = AppendNormalized(w->arg1, 0, w->partB, w->lengthB, w->arg2, w->arg2Length);
    w->streamLength = AppendNormalized(w->stream, w->streamLength, w->partA, w->lengthA, w->arg1, w->arg1Length);
    if (w->streamLength >= depth) return;
  }
}

namespace {

// Commands in a normalised turn run of each rotation.
constexpr std::int32_t kRunLength[4] = {0, 1, 2, 1};
// Rotation of a turn code: l is three right turns.
constexpr std::uint8_t kTurnRotation[2] = {3, 1};

// Both sides carry kStepSlack bytes behind their end.
inline void CopyBlocks(std::uint8_t* dst, const std::uint8_t* src, std::int32_t count) {
  for (std::int32_t i = 0; i < count; i += 16) std::memcpy(dst + i, src + i, 16);
}

// dst = normalised dst followed by (rotations, steps, trail) of the given length.
inline void AppendSteps(CStepString* dst, const std::uint8_t* rotations, std::int32_t steps,
                        std::int32_t length, std::uint8_t trail) {
  const int lead = steps ? rotations[0] : trail;
  const int joined = (dst->trail + lead) & 3;
  dst->length += length - kRunLength[dst->trail] - kRunLength[lead] + kRunLength[joined];
  if (steps == 0) {
    dst->trail = static_cast<std::uint8_t>(joined);
    return;
  }
  std::uint8_t* out = dst->rotations + dst->steps;
  CopyBlocks(out, rotations, steps);
  out[0] = static_cast<std::uint8_t>(joined);
  dst->steps += steps;
  dst->trail = trail;
}

inline void ResetSteps(CStepString* s) {
  s->steps = 0;
  s->length = 0;
  s->trail = 0;
}

// Splits a part at its parameter codes into literals in step form.
std::int32_t CompileLiterals(const std::uint8_t* part, std::int32_t length, CLiteral* literals,
                             std::uint8_t* steps, std::int32_t* used) {
  std::int32_t count = 0;
  CLiteral current{*used, 0, 0, 0};
  int rotation = 0;
  for (std::int32_t i = 0; i <= length; ++i) {
    const std::uint8_t code = i < length ? part[i] : std::uint8_t{kCmdParam};
    if (code == kCmdParam) {
      current.trail = static_cast<std::uint8_t>(rotation);
      current.length += kRunLength[rotation];
      literals[count++] = current;
      current = CLiteral{*used, 0, 0, 0};
      rotation = 0;
    } else if (code == kCmdStep) {
      steps[(*used)++] = static_cast<std::uint8_t>(rotation);
      current.length += 1 + kRunLength[rotation];
      ++current.steps;
      rotation = 0;
    } else {
      rotation = (rotation + kTurnRotation[code]) & 3;
    }
  }
  return count;
}

// dst (normalised) followed by literal 0, arg, literal 1, arg, ..., last literal.
// Works on a local copy of dst's counters: the byte stores into the buffers
// may alias any memory, so counters kept in the worker would be reloaded and
// stored around every one of them.
inline void AppendSubstituted(CStepString* dst, const CLiteral* literals, std::int32_t count,
                              const std::uint8_t* literalSteps, const CStepString& arg) {
  CStepString out = *dst;
  const CStepString in = arg;
  for (std::int32_t j = 0;; ++j) {
    const CLiteral& literal = literals[j];
    AppendSteps(&out, literalSteps + literal.first, literal.steps, literal.length, literal.trail);
    if (j + 1 == count) break;
    AppendSteps(&out, in.rotations, in.steps, in.length, in.trail);
  }
  *dst = out;
}

// Neither B nor C holds a step, so every argument is a run of turns and acts
// only by its rotation t; piece k is A with X replaced by t_k, and the next
// rotation is that of B with X replaced by t_k: t -> b + x * t (mod 4), where
// x counts the X in B. That map repeats with a period dividing 4 from t_2 on,
// so from piece 3 on every four pieces append the same rotations and grow
// the stream by the same length: those are copied block-wise, up to the last
// block after which no piece can have reached MaximumDepth.
void ExpandTurnArguments(CSearchWorker* w, int rotation) {
  const std::int32_t depth = g_Settings.maximumDepth;
  CStepString* stream = &w->stepStream;
  int bRotation = 0;
  for (std::int32_t j = 0; j < w->literalCountB; ++j) bRotation += w->literalsB[j].trail;
  const int xInB = w->literalCountB - 1;
  unsigned built = 0;
  std::int32_t stepsAfter[7];
  std::int32_t lengthAfter[7];
  for (int k = 0;; ++k) {
    CStepString& piece = w->turnPieces[rotation];
    if (!(built & (1u << rotation))) {
      piece.rotations = w->turnPieceSteps[rotation];
      ResetSteps(&piece);
      const CStepString arg{nullptr, 0, kRunLength[rotation], static_cast<std::uint8_t>(rotation)};
      AppendSubstituted(&piece, w->literalsA, w->literalCountA, w->literalStepsA, arg);
      built |= 1u << rotation;
    }
    AppendSteps(stream, piece.rotations, piece.steps, piece.length, piece.trail);
    if (stream->length >= depth) return;
    if (k < 7) {
      stepsAfter[k] = stream->steps;
      lengthAfter[k] = stream->length;
    }
    if (k == 6) {
      // Pieces 3 to 6 form the block; A holds a step, so each piece adds one.
      const std::int32_t blockSteps = stepsAfter[6] - stepsAfter[2];
      const std::int32_t blockLength = lengthAfter[6] - lengthAfter[2];
      std::int32_t peak = 0;  // a join may shorten the stream, so the peak inside the block counts
      for (int i = 3; i <= 6; ++i) peak = std::max(peak, lengthAfter[i] - lengthAfter[2]);
      const std::int32_t room = depth - 1 - stream->length - peak;
      if (room >= 0) {
        const std::int32_t blocks = room / blockLength + 1;
        std::uint8_t* base = stream->rotations + stepsAfter[2];
        const std::int32_t total = blockSteps * (blocks + 1);
        for (std::int32_t have = blockSteps; have < total;) {
          const std::int32_t copy = std::min(have, total - have);
          std::memcpy(base + have, base, static_cast<std::size_t>(copy));
          have += copy;
        }
        stream->steps += blocks * blockSteps;
        stream->length += blocks * blockLength;
      }
    }
    rotation = (bRotation + xInB * rotation) & 3;
  }
}

}  // namespace

namespace {

// Compiles B and puts C in as argument 0 when the cached ones belong to
// another B or C.
void PrepareArguments(CSearchWorker* w) {
  if (w->cachedLengthB == w->lengthB && w->cachedLengthC == w->lengthC &&
      std::memcmp(w->cachedB, w->partB, static_cast<std::size_t>(w->lengthB)) == 0 &&
      std::memcmp(w->cachedC, w->partC, static_cast<std::size_t>(w->lengthC)) == 0) {
    return;
  }
  std::memcpy(w->cachedB, w->partB, static_cast<std::size_t>(w->lengthB));
  std::memcpy(w->cachedC, w->partC, static_cast<std::size_t>(w->lengthC));
  w->cachedLengthB = w->lengthB;
  w->cachedLengthC = w->lengthC;
  std::int32_t stepsOfB = 0;
  w->literalCountB = CompileLiterals(w->partB, w->lengthB, w->literalsB, w->literalStepsB, &stepsOfB);
  // C has no parameter code: it compiles to one literal, straight into argument 0.
  CLiteral c;
  std::int32_t stepsOfC = 0;
  CompileLiterals(w->partC, w->lengthC, &c, w->argumentSteps, &stepsOfC);
  w->arguments[0] = CStepString{w->argumentSteps, c.steps, c.length, c.trail};
  w->cachedArguments = 1;
  w->cachedSteps = c.steps;
  w->cachedTurnsOnly = c.steps == 0 && stepsOfB == 0;
}

// Argument k, the one after 'previous' (argument k - 1): from the cache, or
// built, into the cache while it has room and into the two spare buffers after.
const CStepString& ArgumentAfter(CSearchWorker* w, std::int32_t k, const CStepString& previous) {
  if (k < w->cachedArguments) return w->arguments[k];
  CStepString* next;
  if (k < kCachedArguments) {
    next = &w->arguments[k];
    next->rotations = w->argumentSteps + w->cachedSteps;
  } else {
    next = (k & 1) ? &w->stepArg1 : &w->stepArg2;
  }
  next->steps = 0;
  next->length = 0;
  next->trail = 0;
  AppendSubstituted(next, w->literalsB, w->literalCountB, w->literalStepsB, previous);
  if (k < kCachedArguments) {
    w->cachedArguments = k + 1;
    w->cachedSteps += next->steps;
  }
  return *next;
}

}  // namespace

void ExpandSteps(CSearchWorker* w) {
  const std::int32_t depth = g_Settings.maximumDepth;
  std::int32_t used = 0;
  w->literalCountA = CompileLiterals(w->partA, w->lengthA, w->literalsA, w->literalStepsA, &used);
  PrepareArguments(w);

  CStepString* stream = &w->stepStream;
  ResetSteps(stream);
  if (w->lengthD) {
    const std::uint8_t d = w->partD[0];
    stream->length = 1;
    if (d == kCmdStep) {
      stream->rotations[0] = 0;
      stream->steps = 1;
    } else {
      stream->trail = kTurnRotation[d];
    }
  }
  if (w->cachedTurnsOnly) {
    ExpandTurnArguments(w, w->arguments[0].trail);
    return;
  }
  const CStepString* argument = &w->arguments[0];
  for (std::int32_t k = 0;; ++k) {
    if (k > 0) argument = &ArgumentAfter(w, k, *argument);
    AppendSubstituted(stream, w->literalsA, w->literalCountA, w->literalStepsA, *argument);
    if (stream->length >= depth) return;
  }
}
