#!/bin/sh
# Start-up time against the number of levels: seconds from the start of a
# run to its first size banner, for a plain run and for --keep-better over
# the files of the first, with N copies of one level in one folder.
#   bench/startup.sh PROGRAM N [N...]
set -eu
program=$(readlink -f "$1")
shift
level=$(readlink -f "$(dirname "$0")/../examples/field.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Seconds to the first banner; the program ends on its next line (SIGPIPE).
first_banner() {
  start=$(date +%s.%N)
  "$@" 2>/dev/null | awk '/Testing/ { exit }' || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

for count in "$@"; do
  rm -rf "$work/run" && mkdir "$work/run" && cd "$work/run"
  {
    echo '<mpZorbel><Settings><Cluster ComputersCount="1" ComputerID="0"/>'
    echo '<Generator MaxProgramSize="7" MaxParamASize="8" MaxParamBSize="8" MaxParamCSize="8" MaxParamDSize="1"/>'
    echo '<Simulator MaximumDepth="200"/></Settings><Levels>'
    i=0
    while [ "$i" -lt "$count" ]; do
      cp "$level" "l$i.txt"
      echo "<Level Tag=\"l$i\" Input=\"l$i.txt\" Output=\"l$i.sol.txt\"/>"
      i=$((i + 1))
    done
    echo '</Levels></mpZorbel>'
  } >mpZorbel.cfg
  plain=$(first_banner "$program" -t 1)
  OMP_NUM_THREADS=1 "$program" -q >/dev/null 2>&1 || true
  keep=$(first_banner "$program" -t 1 --keep-better)
  echo "$count levels: first banner after ${plain} s, with --keep-better after ${keep} s"
done
