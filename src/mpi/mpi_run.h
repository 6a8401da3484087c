// One search over the processes of an MPI job: every process searches its
// share on all cores of its machine, process 0 alone prints and writes, and
// every process learns the accepted best scores within milliseconds, so
// that a level solved or dominated anywhere is skipped everywhere.
#pragma once

struct CRunContext;

// Called before the run, in the MPI module (mpi/module_entry.h), with the
// run before its configuration is loaded. A process not started by a
// launcher, or started alone (mpirun -n 1), does not touch MPI and runs as
// it always does. Otherwise MPI is initialised and the cluster hooks of the
// run are installed; the run must outlive EndMpiRun. False when MPI cannot
// serve the job (after a message).
bool StartMpiRun(CRunContext& run, int* argc, char*** argv);

// Called with the run's status. When MPI is initialised: a failed process
// (a start-up error, status 1 or 2) ends the whole job with its status,
// every other process finalises MPI. Returns the status.
int EndMpiRun(int status);
