/*
 * Plain forwarders with C linkage, so that dlsym finds their unmangled names.
 */
#include "mpi/module_entry.h"

#include "mpi/mpi_run.h"

bool zorbel_start_mpi_run(CRunContext& run, int* argc, char*** argv) { return StartMpiRun(run, argc, argv); }

int zorbel_end_mpi_run(int status) { return EndMpiRun(status); }
