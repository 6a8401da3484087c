#include "commands/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <initializer_list>

#include "app/driver.h"

namespace {

volatile std::sig_atomic_t g_FirstSignal = 0;

// Only async-signal-safe work: a lock-free store, or _exit.
extern "C" void OnStopSignal(int signal) {
  if (g_FirstSignal != 0) {
    // Every later write to the dead pipe raises SIGPIPE again: that is no
    // request to hurry.
    if (signal == SIGPIPE) return;
    _exit(StopStatus(signal));
  }
  g_FirstSignal = signal;
  g_StopRequested.store(true, std::memory_order_relaxed);
}

}  // namespace

static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from a signal handler");

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal, &action, nullptr);
}

int StopSignal() { return g_FirstSignal; }

int StopStatus(int signal) { return 128 + signal; }
