// How the processes of an MPI job split the configured computer's share:
// process r of N on configured computer c of C is computer c + C * r of
// C * N. Its candidates are those whose ordinal modulo C is c and whose
// ordinal divided by C is r modulo N, so the N processes together evaluate
// exactly the configured computer's share whatever N is: machines that run
// jobs of different sizes, or a job beside a computer run alone, still
// split the search between them by ComputerID, each candidate once.
#pragma once

#include <cstdint>
#include <limits>

struct CProcessShare {
  std::int32_t computersCount;
  std::int32_t computerId;
};

// False when C * N does not fit the 32-bit setting.
inline bool ShareOfProcess(std::int32_t configuredCount, std::int32_t configuredId, int processes, int rank,
                           CProcessShare* share) {
  const std::int64_t count = std::int64_t{configuredCount} * processes;
  if (count > std::numeric_limits<std::int32_t>::max()) return false;
  share->computersCount = static_cast<std::int32_t>(count);
  share->computerId = static_cast<std::int32_t>(configuredId + std::int64_t{configuredCount} * rank);
  return true;
}
