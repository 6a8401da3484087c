#!/usr/bin/env bash
# A threaded search of the example configuration under the thread sanitizer:
#   [ZORBEL_MPIRUN="mpiexec -n 3 ..."] tsan_search.sh MPZORBEL EXAMPLES_DIR MAX_PROGRAM_SIZE THREADS...
# Each thread count searches its own scratch copy of the example with a
# smaller MaxProgramSize (the full one takes minutes under the sanitizer).
# Fails on any sanitizer report (TSAN_OPTIONS makes it end the run with a
# non-zero status), when libomp did not load its thread-sanitizer tool
# (without it every barrier looks like a race, and with it silenced nothing
# would be checked), or when the final scores depend on the thread count.
set -euo pipefail
binary=$1 examples=$2 max_size=$3
shift 3
: "${TSAN_OPTIONS:=halt_on_error=1:exitcode=66:ignore_noninstrumented_modules=1:report_signal_unsafe=0}"
export TSAN_OPTIONS
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zorbel-tsan-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

wait_for() {  # until every file named exists, at most two minutes (a loaded machine starts slowly)
  local tries=0 file
  for file in "$@"; do
    while [ ! -e "$file" ] && [ "$tries" -lt 1200 ]; do sleep 0.1; tries=$((tries + 1)); done
  done
}
scores_of() {  # the first line (the score) of every solution file, by name
  for file in "$1"/*.sol.txt; do echo "$(basename "$file") $(head -n 1 "$file")"; done
}

reference=
for threads in "$@"; do
  dir=$scratch/threads-$threads
  mkdir "$dir"
  cp "$examples"/*.txt "$examples"/mpZorbel.cfg "$dir"/
  rm -f "$dir"/*.sol.txt
  sed -i "s/MaxProgramSize=\"[0-9]*\"/MaxProgramSize=\"$max_size\"/" "$dir"/mpZorbel.cfg
  grep -q "MaxProgramSize=\"$max_size\"" "$dir"/mpZorbel.cfg
  status=0
  # The checkpoint thread reads the workers' progress while they run.
  (cd "$dir" && OMP_NUM_THREADS=$threads ARCHER_OPTIONS=verbose=1 "$binary" --checkpoint-every 0.2 \
     >stdout.txt 2>stderr.txt) || status=$?
  if [ "$status" -ne 0 ] || [ -s "$dir/stderr.txt" ]; then
    echo "$threads threads: status $status" >&2
    cat "$dir/stderr.txt" >&2
    exit 1
  fi
  # Archer announces itself on standard output, before the first banner.
  if ! head -n 1 "$dir/stdout.txt" | grep -q '^Archer detected OpenMP application with TSan'; then
    echo "$threads threads: libomp did not load libarcher; first lines:" >&2
    head -n 3 "$dir/stdout.txt" >&2
    exit 1
  fi
  if [ "$(tail -n 1 "$dir/stdout.txt" | cut -c 12-)" != "Done!" ] ||
     ! grep -q "| Testing $(printf '%2d' "$max_size") byte programs\.$" "$dir/stdout.txt"; then
    echo "$threads threads: the search did not reach size $max_size and finish" >&2
    tail -n 3 "$dir/stdout.txt" >&2
    exit 1
  fi
  scores=$(scores_of "$dir")
  [ -n "$scores" ] || { echo "$threads threads: no solution file written" >&2; exit 1; }
  if [ -z "$reference" ]; then
    reference=$scores reference_threads=$threads
  elif [ "$scores" != "$reference" ]; then
    echo "final scores differ between $reference_threads and $threads threads:" >&2
    diff <(echo "$reference") <(echo "$scores") >&2 || true
    exit 1
  fi
  echo "$threads threads: clean, $(grep -c 'solution of' "$dir/stdout.txt") improvements"
done
# A stop by signal in the middle of the search, then a resume: the stop
# flag, the last checkpoint and the seek past it, with the progress lines
# read from the threads' counters, under the sanitizer too.
threads=$1
dir=$scratch/stopped
mkdir "$dir"
cp "$examples"/*.txt "$examples"/mpZorbel.cfg "$dir"/
rm -f "$dir"/*.sol.txt
sed -i "s/MaxProgramSize=\"[0-9]*\"/MaxProgramSize=\"$max_size\"/" "$dir"/mpZorbel.cfg
(cd "$dir" && exec env OMP_NUM_THREADS=$threads "$binary" --checkpoint-every 0.2 \
   --progress lines --progress-every 0.3 >stdout.txt 2>stderr.txt) &
child=$!
# Stopped once its first checkpoint is in, in the middle of the search.
wait_for "$dir/mpZorbel.checkpoint"
sleep 1
kill -INT "$child"
status=0
wait "$child" || status=$?
if [ "$status" -ne 130 ] || ! grep -q "stopped by signal" "$dir/stderr.txt" || grep -q "ThreadSanitizer" "$dir/stderr.txt"; then
  echo "stopped run: status $status (130 expected)" >&2
  cat "$dir/stderr.txt" >&2
  exit 1
fi
status=0
(cd "$dir" && OMP_NUM_THREADS=$threads "$binary" --resume >resumed.txt 2>resumed-err.txt) || status=$?
if [ "$status" -ne 0 ] || [ -s "$dir/resumed-err.txt" ] || [ "$(scores_of "$dir")" != "$reference" ]; then
  echo "resumed run: status $status, or other final scores" >&2
  cat "$dir/resumed-err.txt" >&2
  exit 1
fi
echo "stopped and resumed on $threads threads: clean, same scores"
# The same under MPI when the build has it (ZORBEL_MPIRUN is the launcher
# with its process count): the exchange thread of every process beside its
# search threads, the writer's reports of other processes' improvements with
# the journal open, progress and checkpoints, then a stop and a resume.
# Both forms of a job: process 0 searching for all (every process of the
# test runs here), and every process searching its own share.
if [ -n "${ZORBEL_MPIRUN:-}" ]; then
  for mode in one each; do
    dir=$scratch/mpi-$mode
    mkdir "$dir"
    cp "$examples"/*.txt "$examples"/mpZorbel.cfg "$dir"/
    rm -f "$dir"/*.sol.txt
    sed -i "s/MaxProgramSize=\"[0-9]*\"/MaxProgramSize=\"$max_size\"/" "$dir"/mpZorbel.cfg
    mpi_options=(--checkpoint-every 0.2 --progress lines --progress-every 0.5 --journal journal.txt)
    checkpoints=("$dir"/mpZorbel.checkpoint)
    if [ "$mode" = each ]; then
      mpi_options+=(--each-process-searches)
      checkpoints=("$dir"/mpZorbel.checkpoint.{0,1,2})
    fi
    status=0
    # shellcheck disable=SC2086 # the launcher and its options are words
    (cd "$dir" && OMP_NUM_THREADS=2 $ZORBEL_MPIRUN "$binary" "${mpi_options[@]}" >stdout.txt 2>stderr.txt) ||
      status=$?
    if [ "$status" -ne 0 ] || grep -q "ThreadSanitizer" "$dir/stderr.txt" || [ "$(scores_of "$dir")" != "$reference" ]; then
      echo "MPI run ($mode): status $status, a report, or other final scores" >&2
      cat "$dir/stderr.txt" >&2
      exit 1
    fi
    echo "MPI run ($mode): clean, same scores"
    rm -f "$dir"/*.sol.txt "$dir"/mpZorbel.checkpoint*
    # shellcheck disable=SC2086
    (cd "$dir" && OMP_NUM_THREADS=2 exec $ZORBEL_MPIRUN "$binary" "${mpi_options[@]}" >stdout.txt 2>stderr.txt) &
    child=$!
    wait_for "${checkpoints[@]}"
    sleep 1
    kill -INT "$child"
    wait "$child" || true
    status=0
    # shellcheck disable=SC2086
    (cd "$dir" && OMP_NUM_THREADS=2 $ZORBEL_MPIRUN "$binary" --resume "${mpi_options[@]}" >resumed.txt \
       2>>stderr.txt) || status=$?
    if [ "$status" -ne 0 ] || grep -q "ThreadSanitizer" "$dir/stderr.txt" || [ "$(scores_of "$dir")" != "$reference" ]; then
      echo "MPI run ($mode) stopped and resumed: status $status, a report, or other final scores" >&2
      cat "$dir/stderr.txt" >&2
      exit 1
    fi
    echo "MPI run ($mode) stopped and resumed: clean, same scores"
  done
fi
echo "$reference"
