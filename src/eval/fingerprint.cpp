#include "eval/fingerprint.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline std::uint64_t Fold(std::uint64_t x, std::uint64_t y) {
  const unsigned __int128 product = static_cast<unsigned __int128>(x) * y;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// A rotation holds two bits, so 64 of them pack into 128 bits: byte j of
// a chunk holds rotations j, 16 + j, 32 + j and 48 + j, two bits each.
// Hashing the packed chunks instead of the bytes takes a quarter of the
// multiplies, and packing costs a few vector instructions a chunk.
struct CChunk {
  std::uint64_t low;
  std::uint64_t high;
};

#if defined(__SSE2__)
inline __m128i BlockAt(const std::uint8_t* rotations) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rotations));
}

// The rotations are at most 3, so the 16-bit shifts carry nothing from one
// byte into the next.
inline CChunk Pack(__m128i b0, __m128i b1, __m128i b2, __m128i b3) {
  const __m128i packed = _mm_or_si128(_mm_or_si128(b0, _mm_slli_epi16(b1, 2)),
                                      _mm_or_si128(_mm_slli_epi16(b2, 4), _mm_slli_epi16(b3, 6)));
  return {static_cast<std::uint64_t>(_mm_cvtsi128_si64(packed)),
          static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(packed, packed)))};
}

inline CChunk ChunkAt(const std::uint8_t* rotations) {
  return Pack(BlockAt(rotations), BlockAt(rotations + 16), BlockAt(rotations + 32), BlockAt(rotations + 48));
}

// Sixteen bytes of ones, then sixteen of zeros: 16 bytes read from
// kKeep + 16 - r keep the first r.
alignas(32) constexpr std::uint8_t kKeep[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                                0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// The first 'left' rotations (1 to 64) of a chunk; blocks past the stream
// are not read, and the slack behind it counts as zeros.
inline CChunk ChunkOfFirst(const std::uint8_t* rotations, std::int32_t left) {
  const std::int32_t full = (left - 1) >> 4;  // blocks before the last one read, 0 to 3
  const std::uint8_t* last = rotations + 16 * full;
  const __m128i tail = _mm_and_si128(BlockAt(last), BlockAt(kKeep + 16 - (left - 16 * full)));
  const __m128i zero = _mm_setzero_si128();
  switch (full) {
    case 0: return Pack(tail, zero, zero, zero);
    case 1: return Pack(BlockAt(rotations), tail, zero, zero);
    case 2: return Pack(BlockAt(rotations), BlockAt(rotations + 16), tail, zero);
    default: return Pack(BlockAt(rotations), BlockAt(rotations + 16), BlockAt(rotations + 32), tail);
  }
}
#else
inline CChunk ChunkOfFirst(const std::uint8_t* rotations, std::int32_t left) {
  std::uint8_t packed[16] = {};
  for (std::int32_t i = 0; i < left; ++i) packed[i & 15] |= static_cast<std::uint8_t>((rotations[i] & 3) << (2 * (i >> 4)));
  CChunk chunk;
  std::memcpy(&chunk.low, packed, 8);
  std::memcpy(&chunk.high, packed + 8, 8);
  return chunk;
}

inline CChunk ChunkAt(const std::uint8_t* rotations) { return ChunkOfFirst(rotations, 64); }
#endif

}  // namespace

// Out of line on purpose: inlined into the evaluation, the register
// allocator spilled the products to the stack, on the chain of multiplies.
//
// Every lane takes each of its words once through a multiply and once by
// addition into its partner, so that every bit reaches both halves of the
// result. Two pairs of lanes take alternate chunks of 64 rotations: each
// lane's chain of dependent multiplies advances once per 128 rotations, and
// the two pairs' chains overlap.
CFingerprint FingerprintOf(const std::uint8_t* rotations, std::int32_t count) {
  const std::uint64_t n = static_cast<std::uint64_t>(count);
  std::uint64_t a0 = 0x243f6a8885a308d3ull ^ n, b0 = 0x13198a2e03707344ull + n;
  std::uint64_t a1 = 0xa4093822299f31d0ull ^ n, b1 = 0x082efa98ec4e6c89ull + n;
  auto intoPair0 = [&](const CChunk& c) {
    a0 = Fold(a0 ^ c.low, 0xa0761d6478bd642full) + c.high;
    b0 = Fold(b0 ^ c.high, 0xe7037ed1a0b428dbull) + c.low;
  };
  auto intoPair1 = [&](const CChunk& c) {
    a1 = Fold(a1 ^ c.low, 0x8ebc6af09c88c6e3ull) + c.high;
    b1 = Fold(b1 ^ c.high, 0x589965cc75374cc3ull) + c.low;
  };
  std::int32_t i = 0;
  for (; i + 128 <= count; i += 128) {
    intoPair0(ChunkAt(rotations + i));
    intoPair1(ChunkAt(rotations + i + 64));
  }
  const std::int32_t left = count - i;  // 0 to 127
  if (left > 64) {
    intoPair0(ChunkAt(rotations + i));
    intoPair1(ChunkOfFirst(rotations + i + 64, left - 64));
  } else if (left > 0) {
    intoPair0(ChunkOfFirst(rotations + i, left));
  }
  return {Fold(a0 ^ 0x1d8e4e27c47d124full, 0x2d358dccaa6c78a5ull) + Fold(a1 ^ 0x452821e638d01377ull, 0xbe5466cf34e90c6cull),
          Fold(b0 ^ 0xc0ac29b7c97c50ddull, 0x3f84d5b5b5470917ull) + Fold(b1 ^ 0x9216d5d98979fb1bull, 0xd1310ba698dfb5acull)};
}
