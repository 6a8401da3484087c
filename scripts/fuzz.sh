#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target for a bounded time:
#   scripts/fuzz.sh [SECONDS]     (default 60 seconds per target)
# First every file in fuzz/regressions/<target>/ is replayed, then the
# targets fuzz side by side from their seed corpus in fuzz/corpus/<target>/
# with their dictionary fuzz/<target>.dict. Any crash, sanitizer report,
# leak, hang (-timeout), large allocation (-malloc_limit_mb) or memory
# growth (-rss_limit_mb) fails the script; the input that caused it is
# kept under build/fuzz/run/<target>/. Files named in
# fuzz/regressions/pending.txt are known, unfixed findings: they are
# replayed and reported but do not fail the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2; }
scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

root=$PWD
run=$root/build/fuzz/run
rm -rf "$run"
mkdir -p "$run/tmp"
# The targets' scratch folders go here, also those a crash leaves behind.
export TMPDIR=$run/tmp
targets=(config level solution checkpoint)
declare -A max_len=([config]=8192 [level]=2048 [solution]=2048 [checkpoint]=2048)
pending=$(grep -v '^#' fuzz/regressions/pending.txt 2>/dev/null | sed '/^$/d' || true)

flags_of() {  # the limits every run of target $1 gets (-max_len would cut replayed files)
  echo "-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 -artifact_prefix=$run/$1/"
}

failed=0
for target in "${targets[@]}"; do
  mkdir -p "$run/$target/corpus"
  binary=build/fuzz/fuzz/fuzz_$target
  [ -d "fuzz/regressions/$target" ] || continue
  for file in fuzz/regressions/"$target"/*; do
    [ -f "$file" ] || continue
    name=${file#fuzz/regressions/}
    log=$run/$target/replay-$(basename "$file").log
    status=0
    # shellcheck disable=SC2046
    "$binary" $(flags_of "$target") "$file" >"$log" 2>&1 || status=$?
    if grep -qxF "$name" <<<"$pending"; then
      if [ "$status" -eq 0 ]; then
        echo "== replay $name: runs clean although pending (fixed? then delete its line in fuzz/regressions/pending.txt)"
      else
        echo "== replay $name: still fails, status $status (pending): $(grep -m 1 -E '^SUMMARY|ERROR' "$log" || true)"
      fi
    elif [ "$status" -eq 0 ]; then
      echo "== replay $name: clean"
    else
      echo "== replay $name: FAILED, status $status" >&2
      tail -n 40 "$log" >&2
      failed=1
    fi
  done
done

pids=()
for target in "${targets[@]}"; do
  echo "== fuzz $target for ${seconds}s"
  # New inputs go to the first folder; the seeds in the source tree stay as they are.
  # shellcheck disable=SC2046
  build/fuzz/fuzz/fuzz_"$target" $(flags_of "$target") -max_len="${max_len[$target]}" \
    -max_total_time="$seconds" \
    -dict="fuzz/$target.dict" -print_final_stats=1 \
    "$run/$target/corpus" "fuzz/corpus/$target" >"$run/$target/fuzz.log" 2>&1 &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log=$run/$target/fuzz.log
  if wait "${pids[$i]}"; then
    echo "== fuzz $target: clean; $(grep -m 1 -E '^stat::number_of_executed_units' "$log" | sed 's/.*: *//') inputs run," \
         "$(grep -m 1 -E '^stat::peak_rss_mb' "$log" | sed 's/.*: *//') MB peak"
  else
    echo "== fuzz $target: FINDING (log $log, inputs under $run/$target/)" >&2
    tail -n 60 "$log" >&2
    failed=1
  fi
done
exit "$failed"
