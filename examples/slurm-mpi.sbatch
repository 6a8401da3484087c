#!/bin/bash
# One search over four machines as one MPI job: one process per machine,
# each on all of its cores; process 0 prints the results and writes the
# solution files in the submit folder (which every machine must see).
#SBATCH --job-name=mpZorbel
#SBATCH --nodes=4
#SBATCH --ntasks-per-node=1
#SBATCH --cpus-per-task=32
#SBATCH --time=2-00:00:00
#SBATCH --output=search-%j.log
# Warn the job two minutes before its time is up: every process stops at its
# next candidate and writes its checkpoint (mpZorbel.checkpoint.<rank>).
#SBATCH --signal=B:TERM@120
set -euo pipefail
export OMP_NUM_THREADS="$SLURM_CPUS_PER_TASK"
# Without --bind-to none Open MPI binds each process to one core, and all
# its threads would share it.
resume=()
if ls mpZorbel.checkpoint.* >/dev/null 2>&1; then resume=(--resume); fi
exec mpirun --bind-to none -n "$SLURM_NTASKS" ./mpZorbel "${resume[@]}"
