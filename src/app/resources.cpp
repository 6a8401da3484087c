#include "app/resources.h"

#include <omp.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/worker.h"
#include "core/settings.h"
#include "eval/expansion.h"
#include "level/zorbel_level.h"

namespace {

std::string Mebibytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

// The address space this process may use, or 0 when it is not limited.
std::uint64_t AddressSpaceLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::string LimitText() {
  const std::uint64_t limit = AddressSpaceLimit();
  return limit ? "this process may use at most " + Mebibytes(limit) + " of address space (ulimit -v)"
               : "the system has no more to give (memory, or its limit of threads: ulimit -u)";
}

// The probe threads wait here until every one has started.
struct CGate {
  std::mutex mutex;
  std::condition_variable open;
  bool released = false;
};

void* WaitAtGate(void* argument) {
  CGate* gate = static_cast<CGate*>(argument);
  std::unique_lock<std::mutex> lock(gate->mutex);
  gate->open.wait(lock, [gate] { return gate->released; });
  return nullptr;
}

}  // namespace

int ThreadsOfOneMachineJob(const std::vector<int>& threads) {
  long sum = 0;
  int most = 1;
  for (int t : threads) {
    sum += t;
    most = std::max(most, t);
  }
  return static_cast<int>(std::min<long>(sum, std::max(most, omp_get_num_procs())));
}

bool ThreadsAllowed(int threadCount, int helpers, std::string* problem) {
  const int wanted = threadCount - 1 + helpers;
  CGate gate;
  std::vector<pthread_t> started;
  int refused = 0;
  for (int i = 0; i < wanted && refused == 0; ++i) {
    pthread_t thread;
    refused = pthread_create(&thread, nullptr, WaitAtGate, &gate);
    if (refused == 0) started.push_back(thread);
  }
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.released = true;
  }
  gate.open.notify_all();
  for (pthread_t thread : started) pthread_join(thread, nullptr);
  if (refused != 0) {
    pthread_attr_t attributes;
    std::size_t stack = 0;
    if (pthread_attr_init(&attributes) == 0) {
      pthread_attr_getstacksize(&attributes, &stack);
      pthread_attr_destroy(&attributes);
    }
    *problem = "cannot start the search on " + std::to_string(threadCount) + " threads: the system refused thread " +
               std::to_string(started.size() + 2) + " of " + std::to_string(wanted + 1) + " (" +
               std::to_string(helpers) + " of them the run's helpers): " + std::strerror(refused) +
               "; each thread reserves " + Mebibytes(stack) + " of address space for its stack (" +
               Mebibytes(static_cast<std::uint64_t>(stack) * static_cast<std::uint64_t>(wanted)) + " for all), and " +
               LimitText() + "; lower --threads (or OMP_NUM_THREADS) or the stack size (ulimit -s, OMP_STACKSIZE), "
               "or raise the limit";
    return false;
  }
  // The team itself starts with the search. Started here, in a region of
  // its own, it took 4-12 ms on 15 threads, against 2-5 ms for the start of
  // the search's region (an empty region here was left out by the compiler).
  return true;
}

std::uint64_t WorkerBytes() {
  const CStreamCapacity capacity = StreamCapacityFor(g_Settings);
  const std::uint64_t stream = static_cast<std::uint64_t>(capacity.stream);
  const std::uint64_t argument = static_cast<std::uint64_t>(capacity.argument);
  const std::uint64_t levels = g_Levels.size() + 1;
  // Four buffers of a stream and three of an argument (the expander's and
  // the evaluation's), the level lists, the worker and its table of pairs.
  return sizeof(CSearchWorker) + sizeof(CTurnPairs) + 4 * stream + 3 * argument + levels * 24;
}

std::string WorkerMemoryProblem(int threadCount) {
  const std::uint64_t each = WorkerBytes();
  return "not enough memory for the search: each of the " + std::to_string(threadCount) +
         " threads asks for about " + Mebibytes(each) + " for its search worker (" +
         Mebibytes(each * static_cast<std::uint64_t>(threadCount)) +
         " for all; MaximumDepth sets the length of its command streams), and " + LimitText() +
         "; lower --threads (or OMP_NUM_THREADS) or MaximumDepth, or raise the limit";
}
