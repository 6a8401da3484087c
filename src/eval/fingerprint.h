// A 128-bit fingerprint of a step stream: independent 64-bit hashes with
// full multiply-fold mixing, so that two different streams share one with
// a probability near 2^-128.
#pragma once

#include <cstdint>

struct CFingerprint {
  std::uint64_t low;
  std::uint64_t high;
};

// The fingerprint of 'count' rotations (0 to 3: only their two low bits
// count); they must be readable up to the next multiple of 16 past count.
CFingerprint FingerprintOf(const std::uint8_t* rotations, std::int32_t count);
