#include "eval/step_expansion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/lines.h"
#include "core/program.h"
#include "core/settings.h"
#include "eval/expansion.h"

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
void ExpandTurnArguments(CExpander* e, int rotation) {
  const std::int32_t depth = g_Settings.maximumDepth;
  CStepString* stream = &e->stream;
  int bRotation = 0;
  for (std::int32_t j = 0; j < e->literalCountB; ++j) bRotation += e->literalsB[j].trail;
  const int xInB = e->literalCountB - 1;
  unsigned built = 0;
  std::int32_t stepsAfter[7];
  std::int32_t lengthAfter[7];
  for (int k = 0;; ++k) {
    CStepString& piece = e->turnPieces[rotation];
    if (!(built & (1u << rotation))) {
      piece.rotations = e->turnPieceSteps[rotation];
      ResetSteps(&piece);
      const CStepString arg{nullptr, 0, kRunLength[rotation], static_cast<std::uint8_t>(rotation)};
      AppendSubstituted(&piece, e->literalsA, e->literalCountA, e->literalStepsA, arg);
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
void PrepareArguments(CExpander* e, const CProgram& p) {
  if (e->cachedLengthB == p.lengthB && e->cachedLengthC == p.lengthC &&
      std::memcmp(e->cachedB, p.b, static_cast<std::size_t>(p.lengthB)) == 0 &&
      std::memcmp(e->cachedC, p.c, static_cast<std::size_t>(p.lengthC)) == 0) {
    return;
  }
  std::memcpy(e->cachedB, p.b, static_cast<std::size_t>(p.lengthB));
  std::memcpy(e->cachedC, p.c, static_cast<std::size_t>(p.lengthC));
  e->cachedLengthB = p.lengthB;
  e->cachedLengthC = p.lengthC;
  std::int32_t stepsOfB = 0;
  e->literalCountB = CompileLiterals(p.b, p.lengthB, e->literalsB, e->literalStepsB, &stepsOfB);
  // C has no parameter code: it compiles to one literal, straight into argument 0.
  CLiteral c;
  std::int32_t stepsOfC = 0;
  CompileLiterals(p.c, p.lengthC, &c, e->argumentSteps, &stepsOfC);
  e->arguments[0] = CStepString{e->argumentSteps, c.steps, c.length, c.trail};
  e->cachedArguments = 1;
  e->cachedSteps = c.steps;
  e->cachedTurnsOnly = c.steps == 0 && stepsOfB == 0;
}

// Argument k, the one after 'previous' (argument k - 1): from the cache, or
// built, into the cache while it has room and into the two spare buffers after.
const CStepString& ArgumentAfter(CExpander* e, std::int32_t k, const CStepString& previous) {
  if (k < e->cachedArguments) return e->arguments[k];
  CStepString* next;
  if (k < kCachedArguments) {
    next = &e->arguments[k];
    next->rotations = e->argumentSteps + e->cachedSteps;
  } else {
    next = (k & 1) ? &e->spareArg1 : &e->spareArg2;
  }
  next->steps = 0;
  next->length = 0;
  next->trail = 0;
  AppendSubstituted(next, e->literalsB, e->literalCountB, e->literalStepsB, previous);
  if (k < kCachedArguments) {
    e->cachedArguments = k + 1;
    e->cachedSteps += next->steps;
  }
  return *next;
}

}  // namespace

void ExpandSteps(CExpander* e, const CProgram& p) {
  const std::int32_t depth = g_Settings.maximumDepth;
  std::int32_t used = 0;
  e->literalCountA = CompileLiterals(p.a, p.lengthA, e->literalsA, e->literalStepsA, &used);
  PrepareArguments(e, p);

  CStepString* stream = &e->stream;
  ResetSteps(stream);
  if (p.lengthD) {
    const std::uint8_t d = p.d[0];
    stream->length = 1;
    if (d == kCmdStep) {
      stream->rotations[0] = 0;
      stream->steps = 1;
    } else {
      stream->trail = kTurnRotation[d];
    }
  }
  if (e->cachedTurnsOnly) {
    ExpandTurnArguments(e, e->arguments[0].trail);
    return;
  }
  const CStepString* argument = &e->arguments[0];
  for (std::int32_t k = 0;; ++k) {
    if (k > 0) argument = &ArgumentAfter(e, k, *argument);
    AppendSubstituted(stream, e->literalsA, e->literalCountA, e->literalStepsA, *argument);
    if (stream->length >= depth) return;
  }
}

std::uint8_t* AllocateStepStream(const CSettings& settings) {
  return AllocateLines<std::uint8_t>(static_cast<std::size_t>(StreamCapacityFor(settings).stream) + kStepSlack);
}

bool AllocateExpander(CExpander* e, const CSettings& settings) {
  std::memset(static_cast<void*>(e), 0, sizeof *e);
  const CStreamCapacity capacity = StreamCapacityFor(settings);
  const std::size_t stream = static_cast<std::size_t>(capacity.stream);
  const std::size_t argument = static_cast<std::size_t>(capacity.argument);
  e->stream.rotations = AllocateLines<std::uint8_t>(stream + kStepSlack);
  e->spareArg1.rotations = AllocateLines<std::uint8_t>(argument + kStepSlack);
  e->spareArg2.rotations = AllocateLines<std::uint8_t>(argument + kStepSlack);
  // All cached arguments of one B and C fit: those before the last piece
  // lie inside a stream shorter than MaximumDepth, the last one is an argument.
  e->argumentSteps = AllocateLines<std::uint8_t>(stream + argument + kStepSlack);
  e->cachedLengthB = -1;
  return e->stream.rotations && e->spareArg1.rotations && e->spareArg2.rotations && e->argumentSteps;
}

void FreeExpander(CExpander* e) {
  std::free(e->stream.rotations);
  std::free(e->spareArg1.rotations);
  std::free(e->spareArg2.rotations);
  std::free(e->argumentSteps);
  e->stream.rotations = e->spareArg1.rotations = e->spareArg2.rotations = e->argumentSteps = nullptr;
}
