#!/bin/bash
# One search over four machines as one MPI job: one process per machine,
# each on all of its cores; process 0 prints the results and writes the
# solution files in the submit folder (which every machine must see).
#
# The MPI runs live in the module libzorbel_mpi.so, which must sit beside
# the program: a build folder has both files, and an installed program
# keeps them together in libexec/mpzorbel/ (bin/mpZorbel is a link to it).
# A copy of mpZorbel without its module fails at the start of the job,
# naming the module it looked for. MPZORBEL names the program to run.
#SBATCH --job-name=mpZorbel
#SBATCH --nodes=4
#SBATCH --ntasks-per-node=1
#SBATCH --cpus-per-task=32
#SBATCH --time=2-00:00:00
#SBATCH --output=search-%j.log
# A job that is preempted goes back into the queue, and its log goes on.
#SBATCH --requeue
#SBATCH --open-mode=append
# Two minutes before the time limit, or when the job is preempted, every
# process gets SIGTERM (mpirun passes it on), stops at its next candidate
# and writes its checkpoint (mpZorbel.checkpoint.<rank>; a job whose
# processes all run on one machine is searched by its process 0, which
# writes mpZorbel.checkpoint). When the job runs again (requeued after a
# preemption, or submitted again after the time limit, with as many
# processes) it goes on from there.
#SBATCH --signal=B:TERM@120
set -euo pipefail
program="${MPZORBEL:-./mpZorbel}"
export OMP_NUM_THREADS="${SLURM_CPUS_PER_TASK:-1}"
resume=()
if compgen -G "mpZorbel.checkpoint*" >/dev/null; then resume=(--resume); fi
# Without --bind-to none Open MPI binds each process to one core, and all
# its threads would share it.
exec mpirun --bind-to none -n "$SLURM_NTASKS" "$program" "${resume[@]}"
