// The messages between the processes of a job, as bytes: every process runs
// the same program on the same kind of machine, so records travel as they
// are laid out, and only their lengths and codes are checked on arrival.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/program.h"

enum EMessageTag : int {
  kTagImprovement = 1,  // to the writer: a score that beat the sender's best
  kTagFinished = 2,     // to the writer: the sender's search has ended (one int32: stopped)
  kTagBest = 3,         // from the writer: every level's accepted best (int32 per level)
  kTagStop = 4,         // from the writer: a process was stopped; stop too
  kTagShutdown = 5,     // from the writer: every process has finished; nothing more follows
  kTagSizeStarted = 6,  // to the writer: the sender begins a size (one int64)
  kTagProgress = 7,     // to the writer: the sender's candidates up to this ordinal are done (one int64)
  kTagConfirmed = 8,    // from the writer: the progress it holds of the receiver (one int64)
  kTagStatus = 9,       // to the writer, every second: the sender's done ordinal and evaluated count (two int64)
};

struct CImprovement {
  std::int32_t level = 0;  // index in the level list
  std::int32_t score = 0;
  std::int64_t ordinal = 0;
  CProgram program{};
};

std::vector<char> PackImprovement(const CImprovement& improvement);
// False with the reason when the bytes are no improvement of a level among
// levelCount.
bool UnpackImprovement(const std::vector<char>& bytes, std::size_t levelCount, CImprovement* improvement,
                       std::string* reason);
