// The default command: a search over the configuration's levels, with its
// lifecycle around it: existing solution files read back, a checkpoint kept,
// a stop by signal that ends cleanly, a resume that goes straight on.
#pragma once

struct CRunOptions;

// Returns the exit status: 0 done, 1 a start-up error, 130/143/129/141 when
// stopped by SIGINT/SIGTERM/SIGHUP/SIGPIPE.
int RunCommand(const CRunOptions& options);

// Loads the configuration of the options as the run does (relative paths
// from the configuration's folder when --config is given); prints a
// start-up error and returns false.
bool LoadConfiguration(const CRunOptions& options);
