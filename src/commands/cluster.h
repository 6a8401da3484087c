// Sharing one search over computers without MPI: the command line (or a
// Slurm job array's environment) says which computer this run is, and
// `merge` combines the computers' solution files afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct CSearchStats;
struct CShareOptions;

// The Cluster of the configuration, overridden by --computers,
// --computer-id and --computer-id-from-env. 0 when they make a share, else
// the exit status after a message on standard error: 2 for a computer that
// is not one of the computers (a usage error), 1 for a job array's
// environment that names no share.
int ApplyClusterOptions(const CShareOptions& options);

// --computer-id-from-env: the share of a Slurm job array task from
// SLURM_ARRAY_TASK_COUNT, SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_MIN (an
// array need not start at 0, but must have no gaps). False with the reason.
bool ShareFromEnvironment(const std::map<std::string, std::string>& environment, std::int32_t* count,
                          std::int32_t* id, std::string* reason);

// "mpZorbel: computer I of N: C candidates, E evaluated, W walks" on
// standard error: what the search of these totals did on this computer.
void PrintSearchCounters(const CSearchStats& stats);
