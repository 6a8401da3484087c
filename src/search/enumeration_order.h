// The place of a program in the enumeration order, told from its parts: by
// size; then no prefix D before l, r, s; then C, B and A as the generators
// place them (each part ends before it grows; C grows by s, r, l; B and A
// by X, s, r, l). For a canonical candidate the order is that of candidate
// ordinals, so results found on different computers or threads compare as
// the one search would have met them. Any other program gets a place too.
#pragma once

#include <cstdint>
#include <vector>

#include "core/program.h"

inline std::vector<std::int32_t> EnumerationKey(const CProgram& p) {
  // Ranks in the order the generators try the codes l, r, s, X; 0 ends a part.
  static constexpr std::int32_t kMainRank[4] = {3, 2, 1, 4};
  static constexpr std::int32_t kBodyRank[4] = {4, 3, 2, 1};
  static constexpr std::int32_t kPrefixRank[4] = {1, 2, 3, 4};
  std::vector<std::int32_t> key{p.Size(), p.lengthD == 0 ? 0 : kPrefixRank[p.d[0] & 3]};
  for (std::int32_t i = 0; i < p.lengthC; ++i) key.push_back(kMainRank[p.c[i] & 3]);
  key.push_back(0);
  for (std::int32_t i = 0; i < p.lengthB; ++i) key.push_back(kBodyRank[p.b[i] & 3]);
  key.push_back(0);
  for (std::int32_t i = 0; i < p.lengthA; ++i) key.push_back(kBodyRank[p.a[i] & 3]);
  return key;
}

// True when a comes before b in the enumeration.
inline bool EnumeratedBefore(const CProgram& a, const CProgram& b) { return EnumerationKey(a) < EnumerationKey(b); }
