// The calls of the MPI module (libzorbel_mpi.so), which holds the runs over
// MPI processes and links Open MPI. The program loads it only when a
// launcher started it with other processes: linked in, Open MPI and the
// libraries it needs were loaded and relocated at every start. The module
// takes the rest of the program (levels, settings, the reporter) from the
// executable that loads it, and is handed the run it serves.
#pragma once

struct CRunContext;

extern "C" {
// StartMpiRun and EndMpiRun of mpi/mpi_run.h, under names the loader finds.
bool zorbel_start_mpi_run(CRunContext& run, int* argc, char*** argv);
int zorbel_end_mpi_run(int status);
}
