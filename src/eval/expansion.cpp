#include "eval/expansion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/program.h"
#include "core/settings.h"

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

bool AllocatePlainStream(CPlainStream* buffers, const CSettings& settings) {
  const CStreamCapacity capacity = StreamCapacityFor(settings);
  *buffers = CPlainStream{};
  buffers->depth = settings.maximumDepth;
  buffers->stream = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(capacity.stream)));
  buffers->arg1 = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(capacity.argument)));
  buffers->arg2 = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(capacity.argument)));
  return buffers->stream && buffers->arg1 && buffers->arg2;
}

void FreePlainStream(CPlainStream* buffers) {
  std::free(buffers->stream);
  std::free(buffers->arg1);
  std::free(buffers->arg2);
  *buffers = CPlainStream{};
}

void ExpandProgram(const CProgram& p, CPlainStream* w) {
  const std::int32_t depth = w->depth;
  std::memcpy(w->stream, p.d, static_cast<std::size_t>(p.lengthD));
  w->streamLength = p.lengthD;
  std::memcpy(w->arg1, p.c, static_cast<std::size_t>(p.lengthC));
  w->arg1Length = p.lengthC;
  w->streamLength = AppendNormalized(w->stream, w->streamLength, p.a, p.lengthA, w->arg1, w->arg1Length);
  if (w->streamLength >= depth) return;
  for (;;) {
    w->arg2Length = AppendNormalized(w->arg2, 0, p.b, p.lengthB, w->arg1, w->arg1Length);
    w->streamLength = AppendNormalized(w->stream, w->streamLength, p.a, p.lengthA, w->arg2, w->arg2Length);
    if (w->streamLength >= depth) return;
    w->arg1Length = AppendNormalized(w->arg1, 0, p.b, p.lengthB, w->arg2, w->arg2Length);
    w->streamLength = AppendNormalized(w->stream, w->streamLength, p.a, p.lengthA, w->arg1, w->arg1Length);
    if (w->streamLength >= depth) return;
  }
}
