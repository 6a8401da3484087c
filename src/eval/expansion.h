// Flattening a candidate into its normalised command stream: the plain
// form, one code a command, kept as the reference that the step form
// (step_expansion.h) must match.
#pragma once

#include <cstdint>

struct CProgram;
struct CSettings;

// Buffer sizes, in codes, that no candidate of a configuration can overflow.
struct CStreamCapacity {
  std::int64_t stream;    // the command stream
  std::int64_t argument;  // each of the two argument buffers
};

// Beyond this many codes per buffer a configuration is rejected at start-up.
constexpr std::int64_t kMaxStreamCapacity = std::int64_t{1} << 26;

CStreamCapacity StreamCapacityFor(const CSettings& settings);

// The stream and the two arguments that take turns as X, sized by
// StreamCapacityFor.
struct CPlainStream {
  std::int32_t depth;    // MaximumDepth of the settings the buffers were sized for
  std::uint8_t* stream;  // the flattened, normalised command stream
  std::int32_t streamLength;
  std::uint8_t* arg1;  // current value of X during expansion
  std::int32_t arg1Length;
  std::uint8_t* arg2;  // next value of X during expansion
  std::int32_t arg2Length;
};
// False when the memory cannot be had; free with FreePlainStream either way.
bool AllocatePlainStream(CPlainStream* buffers, const CSettings& settings);
void FreePlainStream(CPlainStream* buffers);

// Appends src to dst (normal form up to dstLength), replacing each parameter
// code by the whole of arg and keeping dst in normal form; returns the new length.
std::int32_t AppendNormalized(std::uint8_t* dst, std::int32_t dstLength, const std::uint8_t* src,
                              std::int32_t srcLength, const std::uint8_t* arg,
                              std::int32_t argLength);

// D, A[C], A[B[C]], ... into the stream until it holds at least
// MaximumDepth commands; the last piece is appended whole.
void ExpandProgram(const CProgram& program, CPlainStream* buffers);
