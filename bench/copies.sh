#!/bin/sh
# What a split in equal shares of one configuration can reach on this
# machine, measured with the search itself: the one-thread search alone
# (the fastest of three runs), then COPIES one-thread searches at once, each
# a process of its own, so that nothing is shared and nothing is repeated
# between them. A search on COPIES threads ends with its slowest share, so
# the alone time against the slowest copy bounds its parallel efficiency;
# whatever it loses below that bound is the search's own.
#
#   bench/copies.sh BENCH SET CONFIG [COPIES]
#
# BENCH is a built zorbel_bench, SET a benchmark set folder, COPIES the
# number of processes (default: the machine's processors).
set -eu
if [ $# -lt 3 ]; then
  echo "usage: bench/copies.sh BENCH SET CONFIG [COPIES]" >&2
  exit 2
fi
bench=$1 setdir=$2 config=$3
copies=${4:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The seconds column of the bench's line for the configuration.
seconds() { awk -v c="$config" '$1 == c { print $7 }' "$1"; }

for run in 1 2 3; do
  "$bench" --set "$setdir" --threads 1 "$config" > "$work/alone"
  seconds "$work/alone"
done | sort -n > "$work/alone.times"
alone=$(head -n 1 "$work/alone.times")
i=1
while [ "$i" -le "$copies" ]; do
  "$bench" --set "$setdir" --threads 1 "$config" > "$work/copy.$i" &
  i=$((i + 1))
done
wait
for f in "$work"/copy.*; do seconds "$f"; done | sort -n > "$work/times"
count=$(wc -l < "$work/times")
if [ -z "$alone" ] || [ "$count" -ne "$copies" ]; then
  echo "bench/copies.sh: $bench gave no time for $config" >&2
  exit 1
fi
awk -v alone="$alone" -v config="$config" -v copies="$copies" '
  { t[NR] = $1 }
  END {
    printf "%s: alone %.3fs; %d copies at once: fastest %.3fs, median %.3fs, slowest %.3fs\n",
           config, alone, copies, t[1], t[int((NR + 1) / 2)], t[NR]
    printf "an equal split reaches at most %.0f%% (alone against the slowest copy)\n", 100 * alone / t[NR]
  }' "$work/times"
