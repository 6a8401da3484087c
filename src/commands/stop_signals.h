// Stopping a run cleanly: SIGINT, SIGTERM, SIGHUP (the terminal closed) and
// SIGPIPE (the reader of our standard output went away) ask every thread to
// end at its next candidate; a second signal ends the process at once.
// Solution files and checkpoints are always replaced atomically, so even
// that leaves none broken.
#pragma once

// Installs the handlers. SIGPIPE is then no longer fatal: a write to a
// closed pipe fails with EPIPE, and the run stops as after SIGINT.
void InstallStopSignals();

// The first stop signal received, or 0.
int StopSignal();

// The exit status of a run stopped by that signal: 128 + its number (130 for
// SIGINT, 143 for SIGTERM), as a shell reports a process the signal killed.
int StopStatus(int signal);
