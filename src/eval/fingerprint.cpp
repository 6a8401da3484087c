#include "eval/fingerprint.h"

#include <cstring>

namespace {

inline std::uint64_t Fold(std::uint64_t x, std::uint64_t y) {
  const unsigned __int128 product = static_cast<unsigned __int128>(x) * y;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

inline std::uint64_t WordAt(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

}  // namespace

// Out of line on purpose: inlined into the evaluation, the register
// allocator spilled the products to the stack, on the chain of multiplies.
//
// Every lane takes each of its words once through a multiply and once by
// addition into its partner, so that every byte reaches both halves of the
// result. Two pairs of lanes take alternate blocks of 16 bytes: each lane's
// chain of dependent multiplies advances once per 32 bytes, and the two
// pairs' chains overlap.
CFingerprint FingerprintOf(const std::uint8_t* bytes, std::int32_t count) {
  const std::uint64_t n = static_cast<std::uint64_t>(count);
  std::uint64_t a0 = 0x243f6a8885a308d3ull ^ n, b0 = 0x13198a2e03707344ull + n;
  std::uint64_t a1 = 0xa4093822299f31d0ull ^ n, b1 = 0x082efa98ec4e6c89ull + n;
  std::int32_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const std::uint64_t w0 = WordAt(bytes + i), w1 = WordAt(bytes + i + 8);
    const std::uint64_t w2 = WordAt(bytes + i + 16), w3 = WordAt(bytes + i + 24);
    a0 = Fold(a0 ^ w0, 0xa0761d6478bd642full) + w1;
    b0 = Fold(b0 ^ w1, 0xe7037ed1a0b428dbull) + w0;
    a1 = Fold(a1 ^ w2, 0x8ebc6af09c88c6e3ull) + w3;
    b1 = Fold(b1 ^ w3, 0x589965cc75374cc3ull) + w2;
  }
  if (i + 16 <= count) {
    const std::uint64_t w0 = WordAt(bytes + i), w1 = WordAt(bytes + i + 8);
    a0 = Fold(a0 ^ w0, 0xa0761d6478bd642full) + w1;
    b0 = Fold(b0 ^ w1, 0xe7037ed1a0b428dbull) + w0;
    i += 16;
  }
  if (i + 8 <= count) {
    const std::uint64_t word = WordAt(bytes + i);
    a1 = Fold(a1 ^ word, 0x8ebc6af09c88c6e3ull);
    b1 = Fold(b1 ^ word, 0x589965cc75374cc3ull) + word;
    i += 8;
  }
  if (i < count) {
    const std::uint64_t word = WordAt(bytes + i) & (~std::uint64_t{0} >> (8 * (8 - (count - i))));  // only the stream's own bytes
    a0 = Fold(a0 ^ word, 0xa0761d6478bd642full);
    b0 = Fold(b0 ^ word, 0xe7037ed1a0b428dbull) + word;
  }
  return {Fold(a0 ^ 0x1d8e4e27c47d124full, 0x2d358dccaa6c78a5ull) + Fold(a1 ^ 0x452821e638d01377ull, 0xbe5466cf34e90c6cull),
          Fold(b0 ^ 0xc0ac29b7c97c50ddull, 0x3f84d5b5b5470917ull) + Fold(b1 ^ 0x9216d5d98979fb1bull, 0xd1310ba698dfb5acull)};
}
