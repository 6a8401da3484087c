#!/bin/bash
# One search shared by the four tasks of a job array, without MPI: task i is
# computer i of 4 (--computer-id-from-env) and works in its own folder
# run-<i>, a copy of this one; nothing is exchanged while they run. When all
# have ended, a job that depends on the array merges their solution files:
#
#   jobid=$(sbatch --parsable examples/slurm-array.sbatch)
#   sbatch --dependency=afterany:$jobid --wrap="./mpZorbel merge run-*"
#
# merge warns about a folder whose run has not finished; submitting this
# script again goes on where each task stopped.
#
# The array must be numbered without gaps (0-3 or 1-4, no step).
#SBATCH --job-name=mpZorbel-array
#SBATCH --array=0-3
#SBATCH --cpus-per-task=32
#SBATCH --time=2-00:00:00
#SBATCH --output=run-%a.log
# A task that is preempted goes back into the queue, and its log goes on.
#SBATCH --requeue
#SBATCH --open-mode=append
# Two minutes before the time limit, or when the task is preempted, the
# program gets SIGTERM: it stops at its next candidate and writes its
# checkpoint. When the task runs again (requeued after a preemption, or
# submitted again after the time limit) it goes on from there.
#SBATCH --signal=B:TERM@120
set -euo pipefail
program="${MPZORBEL:-./mpZorbel}"
config=mpZorbel.cfg
export OMP_NUM_THREADS="${SLURM_CPUS_PER_TASK:-1}"
folder="run-$SLURM_ARRAY_TASK_ID"
mkdir -p "$folder"

# Copies $1 to $2 unless $2 is there: a task that runs again keeps its
# files. (Not cp -n: coreutils 9.2 to 9.4 exit with a failure when it skips
# a file, which ends this script under set -e.)
copy_new() {
  if [ ! -e "$2" ]; then
    mkdir -p "$(dirname -- "$2")"
    cp -- "$1" "$2"
  fi
}

# The configuration and every level file it names (its Input attributes),
# each at the same place under the folder; one named by an absolute path is
# read where it is. The solution files are not copied: each task writes its
# own.
copy_new "$config" "$folder/$config"
inputs=$(grep -oE "Input=(\"[^\"]*\"|'[^']*')" "$config" | sed -E 's/^Input=.(.*).$/\1/' || true)
while IFS= read -r input; do
  case "$input" in
    "") ;;
    /*) ;;
    ../* | */../* | .. | */..)
      echo "$config: Input '$input' leaves this folder; give it as an absolute path" >&2
      exit 1
      ;;
    *) copy_new "$input" "$folder/$input" ;;
  esac
done <<<"$inputs"

resume=()
if [ -e "$folder/mpZorbel.checkpoint" ]; then resume=(--resume); fi
exec "$program" --config "$folder/$config" --computer-id-from-env "${resume[@]}"
