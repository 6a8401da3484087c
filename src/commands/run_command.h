// The default command: a search over the configuration's levels, with its
// lifecycle around it: existing solution files read back, a checkpoint kept,
// a stop by signal that ends cleanly, a resume that goes straight on.
#pragma once

#include <string>

#include "app/config_warnings.h"

struct CRunContext;
struct CRunOptions;
struct CSharedOptions;

// The status of a run that went to its end, "Done!" included, but some of
// whose best programs could not be written to their solution files (a
// read-only folder, a full disk, an I/O error): they are on standard error.
constexpr int kStatusNotOnDisk = 3;

// Searches for run, the process's one run (app/run_context.h): its cluster
// as the MPI layer left it, its hooks empty but for a test's. Returns the
// exit status: 0 done, 1 a start-up error, kStatusNotOnDisk,
// 130/143/129/141 when stopped by SIGINT/SIGTERM/SIGHUP/SIGPIPE.
int RunCommand(const CRunOptions& options, CRunContext& run);

// Loads the configuration of the options as the run does (relative paths
// from the configuration's folder when --config is given), its warnings to
// warnings; prints a start-up error and returns false.
bool LoadConfiguration(const CSharedOptions& options, const CWarningOutput& warnings = CWarningOutput());

// The checkpoint a run keeps: the --checkpoint given, else
// "<config folder>/<config name without its extension>.checkpoint"
// (a process of an MPI job appends ".<computer>").
std::string CheckpointPathOf(const std::string& config, const std::string& checkpoint);
