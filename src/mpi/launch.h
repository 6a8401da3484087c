// Whether a launcher started this process with others, and the MPI module
// loaded for such a run alone: every other start, `mpirun -n 1` included,
// runs without Open MPI in the process.
#pragma once

struct CRunContext;

// The number of processes of the job this process was started in, as the
// launcher's environment states it (Open MPI's mpirun, a PMI or PMIx
// launcher such as srun); 1 when it was not started by one, 0 when a PMIx
// launcher started it without saying how many.
int LaunchedProcessCount();
// How many processes of that job run on this machine, this one included,
// as the launcher's environment states it; 0 when it does not say.
int LaunchedOnThisMachine();
// This process's number in that job, as the launcher's environment states
// it; 0 when it was not started by one.
int LaunchedRank();

// Called before the run, with the run it is to be. Started by a launcher
// with other processes (or an unknown number), loads the MPI module from
// the executable's folder and starts the MPI run (StartMpiRun), which fills
// in the run's cluster; otherwise does nothing. False after a message when
// the module cannot be loaded or MPI cannot serve the job.
bool StartLaunchedRun(CRunContext& run, int* argc, char*** argv);

// Called with the run's status: EndMpiRun when the module was loaded, else
// the status unchanged.
int EndLaunchedRun(int status);
