// How the processes of an MPI job split the configured computer's share:
// process r of N on configured computer c of C is computer c * N + r of
// C * N, so one configured computer run as N processes evaluates exactly
// what N configured computers would, and machines that each run a job of N
// processes still split the search between them by ComputerID.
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
  share->computerId = static_cast<std::int32_t>(std::int64_t{configuredId} * processes + rank);
  return true;
}
