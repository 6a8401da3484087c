// Command codes: the alphabet of candidate parts and command streams.
#pragma once

#include <cstdint>

// Parts and buffers hold these codes; letters appear only in solution files
// and on the console.
enum : std::uint8_t { kCmdLeft = 0, kCmdRight = 1, kCmdStep = 2, kCmdParam = 3 };

constexpr char kCommandLetters[4] = {'l', 'r', 's', 'X'};

inline constexpr bool IsTurn(std::uint8_t code) { return code == kCmdLeft || code == kCmdRight; }
// Rotation of a turn code, in right turns: l is three.
constexpr std::uint8_t kTurnRotation[2] = {3, 1};

// Largest length of part A, B or C: the program record holds this many codes a part.
constexpr int kPartCapacity = 256;

// The code of a letter l, r, s or X; -1 for any other character.
inline int CodeOfLetter(char letter) {
  switch (letter) {
    case 'l': return kCmdLeft;
    case 'r': return kCmdRight;
    case 's': return kCmdStep;
    case 'X': return kCmdParam;
    default: return -1;
  }
}
