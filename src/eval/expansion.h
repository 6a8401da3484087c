// Flattening a candidate into its normalised command stream.
#pragma once

#include <cstdint>

struct CSearchWorker;
struct CSettings;

// Buffer sizes, in codes, that no candidate of a configuration can overflow.
struct CStreamCapacity {
  std::int64_t stream;    // the command stream
  std::int64_t argument;  // each of the two argument buffers
};

// Beyond this many codes per buffer a configuration is rejected at start-up.
constexpr std::int64_t kMaxStreamCapacity = std::int64_t{1} << 26;

CStreamCapacity StreamCapacityFor(const CSettings& settings);

// Appends src to dst (normal form up to dstLength), replacing each parameter
// code by the whole of arg and keeping dst in normal form; returns the new length.
std::int32_t AppendNormalized(std::uint8_t* dst, std::int32_t dstLength, const std::uint8_t* src,
                              std::int32_t srcLength, const std::uint8_t* arg,
                              std::int32_t argLength);

// D, A[C], A[B[C]], ... into the worker's stream until it holds at least
// MaximumDepth commands; the last piece is appended whole.
void ExpandProgram(CSearchWorker* worker);

// The same expansion in step form: a normalised command string is a series of
// turn runs each followed by a step, and a run matters only by its rotation
// (0 none, 1 right, 2 half, 3 left; a run of rotation 2 is ll or rr, 1 and 3
// are one turn). The worker's stepStream receives one rotation per step of
// the stream ExpandProgram would build, the rotation of its trailing turns
// and its length in commands, which decides where expansion stops exactly as
// there. Joining two strings only merges the run at the join, so whole runs
// of steps are copied as blocks.
void ExpandSteps(CSearchWorker* worker);
