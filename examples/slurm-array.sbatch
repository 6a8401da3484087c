#!/bin/bash
# One search shared by the four tasks of a job array, without MPI: task i is
# computer i of 4 (--computer-id-from-env) and works in its own folder
# run-<i>, a copy of this one; nothing is exchanged while they run. When all
# have ended, a job that depends on the array merges their solution files:
#
#   jobid=$(sbatch --parsable examples/slurm-array.sbatch)
#   sbatch --dependency=afterany:$jobid --wrap="./mpZorbel merge run-*"
#
# The array must be numbered without gaps (0-3 or 1-4, no step).
#SBATCH --job-name=mpZorbel-array
#SBATCH --array=0-3
#SBATCH --cpus-per-task=32
#SBATCH --time=2-00:00:00
#SBATCH --output=run-%a.log
#SBATCH --signal=B:TERM@120
set -euo pipefail
export OMP_NUM_THREADS="$SLURM_CPUS_PER_TASK"
folder="run-$SLURM_ARRAY_TASK_ID"
mkdir -p "$folder"
# The configuration and the level files, not the solution files: each task
# keeps its own.
for file in mpZorbel.cfg *.txt; do
  case "$file" in *.sol.txt) continue ;; esac
  cp -n "$file" "$folder"/
done
resume=()
if [ -e "$folder/mpZorbel.checkpoint" ]; then resume=(--resume); fi
exec ./mpZorbel --config "$folder/mpZorbel.cfg" --computer-id-from-env "${resume[@]}"
