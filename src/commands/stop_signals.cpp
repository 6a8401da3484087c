#include "commands/stop_signals.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <initializer_list>

#include "app/run_context.h"

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Claimed by the first handler on any thread; the time is stored after it,
// so a repeat that finds it still 0 came at the same moment.
std::atomic<int> g_FirstSignal{0};
std::atomic<long long> g_FirstAtMs{0};
// The stop flag of the run the handlers were installed for: the handlers
// can be handed nothing else.
std::atomic<std::atomic<bool>*> g_StopRequested{nullptr};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<long long>::is_always_lock_free,
              "the handler's state is set from a signal handler");
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<std::atomic<bool>*>::is_always_lock_free,
              "the stop flag is found and set from a signal handler");

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// write(2) of a text and a number, the only output a handler may make.
void Say(const char* text) { (void)!write(STDERR_FILENO, text, std::strlen(text)); }
void SayNumber(int number) {
  char digits[12];
  int at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0 && at > 0);
  (void)!write(STDERR_FILENO, digits + at, sizeof digits - at);
}

[[noreturn]] void EndAtOnce(int signal) {
  Say("\nmpZorbel: ended at once by signal ");
  SayNumber(signal);
  Say("; the checkpoint on disk is the last one written; go on with --resume\n");
  _exit(StopStatus(signal));
}

// Only async-signal-safe work: lock-free atomics, the clock, write, _exit.
extern "C" void OnStopSignal(int signal) {
  int first = 0;
  if (g_FirstSignal.compare_exchange_strong(first, signal)) {
    g_FirstAtMs.store(NowMs());
    g_StopRequested.load()->store(true, std::memory_order_relaxed);
    return;
  }
  // Every later write to the dead pipe raises SIGPIPE again: that is no
  // request to hurry.
  if (signal == SIGPIPE) return;
  const long long at = g_FirstAtMs.load();
  if (signal == first && (at == 0 || NowMs() - at < kSameRequestSeconds * 1000LL)) return;
  EndAtOnce(signal);
}

extern "C" void OnQuitSignal(int signal) { EndAtOnce(signal); }

}  // namespace

void InstallStopSignals(CRunContext& run) {
  g_StopRequested.store(&run.stopRequested);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  // One handler at a time on a thread: a repeat waits until the first has
  // recorded itself.
  sigemptyset(&action.sa_mask);
  for (int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;
  for (int signal : kStopSignals) sigaction(signal, &action, nullptr);
  // SIGQUIT ends at once, as it always has, but with the message and without
  // dumping the whole search's memory to a core file.
  struct sigaction quit {};
  quit.sa_handler = OnQuitSignal;
  sigemptyset(&quit.sa_mask);
  sigaction(SIGQUIT, &quit, nullptr);
}

int StopSignal() { return g_FirstSignal.load(); }

int StopStatus(int signal) { return 128 + signal; }
