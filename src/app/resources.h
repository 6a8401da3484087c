// What the search asks of the machine before it starts: its threads and
// their memory. Under a limit (ulimit -v, a container's) a thread that
// cannot start used to end the process in the runtime, with no word of
// what was asked for, after the run had started its own threads; it is
// found out first, and said in terms the user can change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Starts as many threads as the OpenMP team will add (threadCount - 1) and
// helpers more beside them, as the run's own helper threads will be, while
// no other thread of the run exists, and ends them again: the runtime ends
// the process where it cannot start its team, so this finds it out first.
// False with the message in *problem when the system refuses one: how many
// threads were asked for, the address space each stack takes, the limit,
// and what to lower.
bool ThreadsAllowed(int threadCount, int helpers, std::string* problem);

// The threads one process searches on for a job whose processes all run on
// this machine, these counts of threads each: their sum, but no more than
// the machine's cores, unless one process alone asked for more.
int ThreadsOfOneMachineJob(const std::vector<int>& threads);

// The memory the search workers of threadCount threads ask for, about, and
// the message for when it cannot be had.
std::uint64_t WorkerBytes();
std::string WorkerMemoryProblem(int threadCount);
