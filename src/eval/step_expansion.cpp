#include "eval/step_expansion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/cache_lines.h"
#include "core/program.h"
#include "core/settings.h"
#include "eval/expansion.h"

namespace {

// Commands in a normalised turn run of each rotation.
constexpr std::int32_t kRunLength[4] = {0, 1, 2, 1};
// What an argument without steps points at: every append reads 16 bytes.
constexpr std::uint8_t kNoSteps[16] = {};

// A step string being built, kept in locals by its builder: the byte stores
// into the buffer may alias any memory, so counters kept in the worker would
// be reloaded and stored around every one of them. 'commands' counts all
// commands but those of the trailing turns, which a later append may still
// merge: the string's length is commands + kRunLength[trail].
struct CBuilder {
  std::uint8_t* out;  // where the next step goes
  std::int32_t commands;
  unsigned trail;
};

// A block's rotations, to 'out'. Both sides carry kStepSlack bytes behind
// their end, so the first 16 rotations move as one block whatever the
// block's length, even when it has no step.
inline void CopyRotations(std::uint8_t* out, const CBlock& block) {
  std::memcpy(out, block.rotations, 16);
  if (block.steps > 16) {
    for (std::int32_t i = 16; i < block.steps; i += 16) std::memcpy(out + i, block.rotations + i, 16);
  }
}

// Appends a block after turns of rotation 'pre'.
inline void Append(CBuilder* s, unsigned pre, const CBlock& block) {
  const unsigned joined = (s->trail + pre + block.lead) & 3;
  CopyRotations(s->out, block);
  s->out[0] = static_cast<std::uint8_t>(joined);
  s->out += block.steps;
  // Without a step the block only turns; no branch, since whether an
  // argument has steps follows no pattern the predictor could learn.
  const bool stepped = block.steps != 0;
  s->commands += stepped ? block.inner + kRunLength[joined] : 0;
  s->trail = stepped ? block.trail : joined;
}

// Append for a literal run of a part: it always holds a step, and its pre
// and lead are fixed ('preLead' is their sum), so that only the trail
// before it varies.
inline void AppendLiteral(CBuilder* s, unsigned preLead, const CBlock& block) {
  const unsigned joined = (s->trail + preLead) & 3;
  CopyRotations(s->out, block);
  s->out[0] = static_cast<std::uint8_t>(joined);
  s->out += block.steps;
  s->commands += block.inner + kRunLength[joined];
  s->trail = block.trail;
}

// A part with X replaced by the argument, appended. Every literal holds a
// step; ArgumentMayLackStep: the argument may hold none (otherwise each
// block goes in as a literal does).
template <bool ArgumentMayLackStep = true>
inline void AppendPart(CBuilder* s, const CCompiledPart& part, const CBlock& argument) {
  const std::int32_t count = part.count;  // a local: the byte stores may alias the part
  for (std::int32_t i = 0; i < count; ++i) {
    const CPartAppend& append = part.appends[i];
    const CBlock& block = append.argument ? argument : append.literal;
    if constexpr (ArgumentMayLackStep) {
      Append(s, append.pre, block);
    } else {
      AppendLiteral(s, (append.pre + block.lead) & 3u, block);
    }
  }
  s->trail = (s->trail + part.post) & 3;
}

inline std::int32_t LengthOf(const CBuilder& s) { return s.commands + kRunLength[s.trail]; }

// The block a builder started at 'base' holds.
inline CBlock BlockOf(const std::uint8_t* base, const CBuilder& s) {
  CBlock block;
  block.rotations = base;
  block.steps = static_cast<std::int32_t>(s.out - base);
  block.lead = static_cast<std::uint8_t>(block.steps ? base[0] : s.trail);
  block.inner = block.steps ? s.commands - kRunLength[block.lead] : 0;
  block.trail = static_cast<std::uint8_t>(s.trail);
  return block;
}

// Splits a part at its parameter codes into its appends; returns the part's
// steps.
std::int32_t CompilePart(const std::uint8_t* codes, std::int32_t length, CCompiledPart* part) {
  part->count = 0;
  std::int32_t used = 0;
  unsigned pending = 0;   // rotation of the turn-only runs not yet given to an append
  unsigned rotation = 0;  // of the turns since the last step or parameter
  CBlock literal{part->steps, 0, 0, 0, 0};
  auto closeLiteral = [&]() {
    if (literal.steps == 0) {
      pending = (pending + rotation) & 3;
    } else {
      literal.trail = static_cast<std::uint8_t>(rotation);
      part->appends[part->count++] = CPartAppend{literal, false, static_cast<std::uint8_t>(pending)};
      pending = 0;
    }
    rotation = 0;
    literal = CBlock{part->steps + used, 0, 0, 0, 0};
  };
  for (std::int32_t i = 0; i < length; ++i) {
    const std::uint8_t code = codes[i];
    if (code == kCmdParam) {
      closeLiteral();
      part->appends[part->count++] = CPartAppend{CBlock{}, true, static_cast<std::uint8_t>(pending)};
      pending = 0;
    } else if (code == kCmdStep) {
      part->steps[used++] = static_cast<std::uint8_t>(rotation);
      if (literal.steps == 0) {
        literal.lead = static_cast<std::uint8_t>(rotation);
      } else {
        literal.inner += kRunLength[rotation];
      }
      ++literal.steps;
      ++literal.inner;
      rotation = 0;
    } else {
      rotation = (rotation + kTurnRotation[code]) & 3;
    }
  }
  closeLiteral();
  part->post = static_cast<std::uint8_t>(pending);
  return used;
}

// Neither B nor C holds a step, so every argument is a run of turns and acts
// only by its rotation t; piece k is A with X replaced by t_k, and the next
// rotation is that of B with X replaced by t_k: t -> b + x * t (mod 4), where
// x counts the X in B. That map repeats with a period dividing 4 from t_2 on,
// so from piece 3 on every four pieces append the same rotations and grow
// the stream by the same length: those are copied block-wise, up to the last
// block after which no piece can have reached MaximumDepth.
void ExpandTurnArguments(CExpander* e, CBuilder* stream, int rotation) {
  const std::int32_t depth = g_Settings.maximumDepth;
  std::int32_t xInB = 0;
  for (std::int32_t j = 0; j < e->partB.count; ++j) xInB += e->partB.appends[j].argument;
  // B without steps is its pre rotations and its post; with X = 0 that is b.
  int bRotation = e->partB.post;
  for (std::int32_t j = 0; j < e->partB.count; ++j) bRotation += e->partB.appends[j].pre;
  unsigned built = 0;
  std::uint8_t* const start = stream->out;
  std::int32_t stepsAfter[7];
  std::int32_t lengthAfter[7];
  for (int k = 0;; ++k) {
    CBlock& piece = e->turnPieces[rotation];
    if (!(built & (1u << rotation))) {
      CBuilder builder{e->turnPieceSteps[rotation], 0, 0};
      const CBlock argument{kNoSteps, 0, 0, static_cast<std::uint8_t>(rotation), static_cast<std::uint8_t>(rotation)};
      AppendPart(&builder, e->partA, argument);
      piece = BlockOf(e->turnPieceSteps[rotation], builder);
      built |= 1u << rotation;
    }
    Append(stream, 0, piece);
    if (LengthOf(*stream) >= depth) return;
    if (k < 7) {
      stepsAfter[k] = static_cast<std::int32_t>(stream->out - start);
      lengthAfter[k] = LengthOf(*stream);
    }
    if (k == 6) {
      // Pieces 3 to 6 form the block; A holds a step, so each piece adds
      // one, and the turns after piece 6 are those after piece 2.
      const std::int32_t blockSteps = stepsAfter[6] - stepsAfter[2];
      const std::int32_t blockLength = lengthAfter[6] - lengthAfter[2];
      std::int32_t peak = 0;  // a join may shorten the stream, so the peak inside the block counts
      for (int i = 3; i <= 6; ++i) peak = std::max(peak, lengthAfter[i] - lengthAfter[2]);
      const std::int32_t room = depth - 1 - LengthOf(*stream) - peak;
      if (room >= 0) {
        const std::int32_t blocks = room / blockLength + 1;
        std::uint8_t* from = start + stepsAfter[2];
        const std::int32_t total = blockSteps * (blocks + 1);
        for (std::int32_t have = blockSteps; have < total;) {
          const std::int32_t copy = std::min(have, total - have);
          std::memcpy(from + have, from, static_cast<std::size_t>(copy));
          have += copy;
        }
        stream->out += blocks * blockSteps;
        stream->commands += blocks * blockLength;
      }
    }
    rotation = (bRotation + xInB * rotation) & 3;
  }
}

// Whether two part arrays begin with the same length codes. Every part
// array holds kPartCapacity codes, so a short part is compared as one
// 16-byte block instead of by a library call, once per candidate.
inline bool SameCodes(const std::uint8_t* x, const std::uint8_t* y, std::int32_t length) {
  static_assert(kPartCapacity >= 16, "a part array holds a whole block");
#if defined(__SSE2__)
  if (length <= 16) {
    const __m128i equal = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(y)));
    const unsigned wanted = (1u << length) - 1;
    return (static_cast<unsigned>(_mm_movemask_epi8(equal)) & wanted) == wanted;
  }
#endif
  return std::memcmp(x, y, static_cast<std::size_t>(length)) == 0;
}

// Compiles B and puts C in as argument 0 when the cached ones belong to
// another B or C.
void PrepareArguments(CExpander* e, const CProgram& p) {
  if (e->cachedLengthB == p.lengthB && e->cachedLengthC == p.lengthC && SameCodes(e->cachedB, p.b, p.lengthB) &&
      SameCodes(e->cachedC, p.c, p.lengthC)) {
    return;
  }
  std::memcpy(e->cachedB, p.b, static_cast<std::size_t>(p.lengthB));
  std::memcpy(e->cachedC, p.c, static_cast<std::size_t>(p.lengthC));
  e->cachedLengthB = p.lengthB;
  e->cachedLengthC = p.lengthC;
  const std::int32_t stepsOfB = CompilePart(p.b, p.lengthB, &e->partB);
  // C has no parameter code: argument 0, straight into the argument buffer.
  CBuilder builder{e->argumentSteps, 0, 0};
  unsigned rotation = 0;
  for (std::int32_t i = 0; i < p.lengthC; ++i) {
    if (p.c[i] == kCmdStep) {
      *builder.out++ = static_cast<std::uint8_t>(rotation);
      builder.commands += 1 + kRunLength[rotation];
      rotation = 0;
    } else {
      rotation = (rotation + kTurnRotation[p.c[i]]) & 3;
    }
  }
  builder.trail = rotation;
  e->arguments[0] = BlockOf(e->argumentSteps, builder);
  e->cachedArguments = 1;
  e->cachedSteps = e->arguments[0].steps;
  e->cachedTurnsOnly = e->arguments[0].steps == 0 && stepsOfB == 0;
}

// Argument k, the one after 'previous' (argument k - 1): from the cache, or
// built, into the cache while it has room and into the two spare buffers after.
const CBlock& ArgumentAfter(CExpander* e, std::int32_t k, const CBlock& previous) {
  if (k < e->cachedArguments) return e->arguments[k];
  const bool cached = k < kCachedArguments;
  std::uint8_t* base = cached ? e->argumentSteps + e->cachedSteps : e->spareSteps[k & 1];
  CBuilder builder{base, 0, 0};
  if (previous.steps == 0) {
    AppendPart(&builder, e->partB, previous);  // argument 1 after a C of turns only
  } else {
    AppendPart<false>(&builder, e->partB, previous);
  }
  CBlock& next = cached ? e->arguments[k] : e->spareArguments[k & 1];
  next = BlockOf(base, builder);
  if (cached) {
    e->cachedArguments = k + 1;
    e->cachedSteps += next.steps;
  }
  return next;
}

// One piece of an A of N appends whose arguments the bits of Shape mark: its
// literals and the argument, then its trailing turns. 'pre' holds each
// argument's rotation before it, and each literal's together with its lead.
// ArgumentMayLackStep: the argument is C, which may hold no step.
template <bool ArgumentMayLackStep, int N, unsigned Shape>
inline void AppendPiece(CBuilder* s, const CBlock* literals, const unsigned* pre, unsigned post, const CBlock& argument) {
  const CBlock arg = argument;
  for (int i = 0; i < N; ++i) {
    if (!((Shape >> i) & 1)) {
      AppendLiteral(s, pre[i], literals[i]);
    } else if constexpr (ArgumentMayLackStep) {
      Append(s, pre[i], arg);
    } else {
      AppendLiteral(s, (pre[i] + arg.lead) & 3u, arg);
    }
  }
  s->trail = (s->trail + post) & 3;
}

// The pieces A[C], A[B[C]], ... until the stream reaches the depth, for an A
// of N appends whose arguments the bits of Shape mark (N = 0: any A, by its
// compiled appends). The appends are copied into locals: the byte stores
// into the stream may alias the expander, so that their fields would be
// loaded again for every piece.
template <int N, unsigned Shape>
void AppendPiecesOf(CExpander* e, CBuilder* stream, std::int32_t depth) {
  CBlock literals[N > 0 ? N : 1];
  unsigned pre[N > 0 ? N : 1];  // an argument's pre; a literal's pre and lead together
  for (int i = 0; i < N; ++i) {
    const CPartAppend& append = e->partA.appends[i];
    literals[i] = append.literal;
    pre[i] = (Shape >> i) & 1 ? append.pre : (append.pre + append.literal.lead) & 3u;
  }
  const unsigned post = e->partA.post;
  CBuilder s = *stream;
  const CBlock* argument = &e->arguments[0];
  if constexpr (N == 0) {
    for (std::int32_t k = 0;; ++k) {
      if (k > 0) argument = &ArgumentAfter(e, k, *argument);
      AppendPart(&s, e->partA, *argument);
      if (LengthOf(s) >= depth) break;
    }
  } else {
    // Only C, argument 0, can lack a step: B holds X, so every later
    // argument holds the one before it and B's own steps, and a candidate
    // where neither C nor B holds one goes to ExpandTurnArguments. From
    // piece 1 on, an argument is appended as a literal is, its lead read
    // once per piece.
    AppendPiece<true, N, Shape>(&s, literals, pre, post, *argument);
    for (std::int32_t k = 1; LengthOf(s) < depth; ++k) {
      argument = &ArgumentAfter(e, k, *argument);
      AppendPiece<false, N, Shape>(&s, literals, pre, post, *argument);
    }
  }
  *stream = s;
}

// Most parts A have at most three appends: those shapes run unrolled.
void AppendPieces(CExpander* e, CBuilder* stream, std::int32_t depth) {
  const CCompiledPart& a = e->partA;
  unsigned shape = 0;
  for (std::int32_t i = 0; i < a.count && i < 3; ++i) shape |= unsigned{a.appends[i].argument} << i;
  switch (a.count * 8 + static_cast<int>(shape)) {
    case 1 * 8 + 0b1: return AppendPiecesOf<1, 0b1>(e, stream, depth);
    case 2 * 8 + 0b01: return AppendPiecesOf<2, 0b01>(e, stream, depth);
    case 2 * 8 + 0b10: return AppendPiecesOf<2, 0b10>(e, stream, depth);
    case 2 * 8 + 0b11: return AppendPiecesOf<2, 0b11>(e, stream, depth);
    case 3 * 8 + 0b010: return AppendPiecesOf<3, 0b010>(e, stream, depth);
    case 3 * 8 + 0b101: return AppendPiecesOf<3, 0b101>(e, stream, depth);
    case 3 * 8 + 0b011: return AppendPiecesOf<3, 0b011>(e, stream, depth);
    case 3 * 8 + 0b110: return AppendPiecesOf<3, 0b110>(e, stream, depth);
    case 3 * 8 + 0b111: return AppendPiecesOf<3, 0b111>(e, stream, depth);
    default: return AppendPiecesOf<0, 0>(e, stream, depth);
  }
}

}  // namespace

void ExpandSteps(CExpander* e, const CProgram& p) {
  const std::int32_t depth = g_Settings.maximumDepth;
  CompilePart(p.a, p.lengthA, &e->partA);
  PrepareArguments(e, p);

  CBuilder stream{e->stream.rotations, 0, 0};
  if (p.lengthD) {
    const std::uint8_t d = p.d[0];
    if (d == kCmdStep) {
      *stream.out++ = 0;
      stream.commands = 1;
    } else {
      stream.trail = kTurnRotation[d];
    }
  }
  if (e->cachedTurnsOnly) {
    ExpandTurnArguments(e, &stream, e->arguments[0].trail);
  } else {
    AppendPieces(e, &stream, depth);
  }
  e->stream.steps = static_cast<std::int32_t>(stream.out - e->stream.rotations);
  e->stream.length = LengthOf(stream);
  e->stream.trail = static_cast<std::uint8_t>(stream.trail);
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
  e->spareSteps[0] = AllocateLines<std::uint8_t>(argument + kStepSlack);
  e->spareSteps[1] = AllocateLines<std::uint8_t>(argument + kStepSlack);
  // All cached arguments of one B and C fit: those before the last piece
  // lie inside a stream shorter than MaximumDepth, the last one is an argument.
  e->argumentSteps = AllocateLines<std::uint8_t>(stream + argument + kStepSlack);
  e->cachedLengthB = -1;
  return e->stream.rotations && e->spareSteps[0] && e->spareSteps[1] && e->argumentSteps;
}

void FreeExpander(CExpander* e) {
  std::free(e->stream.rotations);
  std::free(e->spareSteps[0]);
  std::free(e->spareSteps[1]);
  std::free(e->argumentSteps);
  e->stream.rotations = e->spareSteps[0] = e->spareSteps[1] = e->argumentSteps = nullptr;
}
