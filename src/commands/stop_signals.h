// Stopping a run cleanly: SIGINT, SIGTERM, SIGHUP (the terminal closed) and
// SIGPIPE (the reader of our standard output went away) ask every thread to
// end at its next candidate, after which the checkpoint is written.
//
// One request often arrives twice: GNU timeout signals its child and then
// the child's whole process group, and a shell that loses its terminal
// forwards SIGHUP after the terminal's own. So the same signal again within
// kSameRequestSeconds is the same request and changes nothing. A different
// stop signal, the same one later, or SIGQUIT at any time ends the process
// at once, keeping the last checkpoint written. Solution files and
// checkpoints are always replaced atomically, so even that leaves none
// broken.
#pragma once

struct CRunContext;

constexpr int kSameRequestSeconds = 3;

// Installs the handlers, which ask run to stop (its stopRequested); a later
// call hands them another run. SIGPIPE is then no longer fatal: a write to
// a closed pipe fails with EPIPE, and the run stops as after SIGINT.
void InstallStopSignals(CRunContext& run);

// The first stop signal received, or 0.
int StopSignal();

// The exit status of a run stopped by that signal: 128 + its number (130 for
// SIGINT, 143 for SIGTERM), as a shell reports a process the signal killed.
int StopStatus(int signal);
