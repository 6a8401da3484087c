// A 128-bit fingerprint of a step stream: two independent 64-bit hashes with
// full multiply-fold mixing, so that two different streams share one with
// a probability near 2^-128.
#pragma once

#include <cstdint>
#include <cstring>

struct CFingerprint {
  std::uint64_t low;
  std::uint64_t high;
};

namespace fingerprint_detail {
inline std::uint64_t Fold(std::uint64_t x, std::uint64_t y) {
  const unsigned __int128 product = static_cast<unsigned __int128>(x) * y;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}
}  // namespace fingerprint_detail

// bytes must be readable up to the next multiple of 16 past count. Whole
// blocks of 16 bytes go in with one multiply per half, each word into one
// half through the multiply and into the other by addition, so that every
// byte still reaches both halves.
inline CFingerprint FingerprintOf(const std::uint8_t* bytes, std::int32_t count) {
  using fingerprint_detail::Fold;
  std::uint64_t a = 0x243f6a8885a308d3ull ^ static_cast<std::uint64_t>(count);
  std::uint64_t b = 0x13198a2e03707344ull + static_cast<std::uint64_t>(count);
  std::int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    std::uint64_t w0, w1;
    std::memcpy(&w0, bytes + i, 8);
    std::memcpy(&w1, bytes + i + 8, 8);
    a = Fold(a ^ w0, 0xa0761d6478bd642full) + w1;
    b = Fold(b ^ w1, 0xe7037ed1a0b428dbull) + w0;
  }
  for (; i + 8 <= count; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    a = Fold(a ^ word, 0xa0761d6478bd642full);
    b = Fold(b ^ word, 0xe7037ed1a0b428dbull) + word;
  }
  if (i < count) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    word &= ~std::uint64_t{0} >> (8 * (8 - (count - i)));  // only the stream's own bytes
    a = Fold(a ^ word, 0xa0761d6478bd642full);
    b = Fold(b ^ word, 0xe7037ed1a0b428dbull) + word;
  }
  return {Fold(a ^ 0x8ebc6af09c88c6e3ull, 0x589965cc75374cc3ull),
          Fold(b ^ 0x1d8e4e27c47d124full, 0x2d358dccaa6c78a5ull)};
}
