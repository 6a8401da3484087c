#!/bin/sh
# Which of two builds spends less time on one configuration, on a machine
# whose speed drifts from one second to the next: the two benches run in
# turn on one processor, ROUNDS times each, under one perf session, and the
# CPU samples of each are counted. Both see the same drift, so the ratio
# holds to a few per cent where single timings scatter by 20%: give a
# change the ratio of the same build against itself beside its own. One
# thread only.
#
#   bench/ab.sh OLD_BENCH NEW_BENCH SET CONFIG [ROUNDS] [CPU]
#
# OLD_BENCH and NEW_BENCH are built zorbel_bench files; ROUNDS defaults to
# 10, CPU (the processor both run on) to 0.
set -eu
if [ $# -lt 4 ]; then
  echo "usage: bench/ab.sh OLD_BENCH NEW_BENCH SET CONFIG [ROUNDS] [CPU]" >&2
  exit 2
fi
rounds=${5:-10} cpu=${6:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Copies under two names: perf tells the two apart by command name.
cp "$1" "$work/old_bench"
cp "$2" "$work/new_bench"
setdir=$3 config=$4
perf record -q -o "$work/perf.data" -F 5000 -- sh -c '
  i=0
  while [ "$i" -lt "$1" ]; do
    # In turn first and second, so that neither gains from coming second.
    order="old_bench new_bench"
    [ $((i % 2)) -eq 1 ] && order="new_bench old_bench"
    for b in $order; do
      taskset -c "$2" "$3/$b" --set "$4" --threads 1 "$5" > "$3/$b.out" || exit 1
    done
    i=$((i + 1))
  done' ab "$rounds" "$cpu" "$work" "$setdir" "$config" 2> "$work/perf.err" || {
  cat "$work/perf.err" "$work"/*.out >&2 2> /dev/null
  echo "bench/ab.sh: the runs failed" >&2
  exit 1
}
for b in old_bench new_bench; do
  awk -v c="$config" -v b="$b" '$1 == c { print b ": signature " $9 ", scores " $10 }' "$work/$b.out"
done
perf report -i "$work/perf.data" --sort comm --stdio -F sample,comm 2> /dev/null |
  awk -v config="$config" -v rounds="$rounds" '
    $2 == "old_bench" { old = $1 }
    $2 == "new_bench" { new = $1 }
    END {
      if (old == 0 || new == 0) { print "bench/ab.sh: no samples" > "/dev/stderr"; exit 1 }
      printf "%s, %d rounds: old %d samples, new %d, new/old %.3f\n", config, rounds, old, new, new / old
    }'
