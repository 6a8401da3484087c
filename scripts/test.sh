#!/usr/bin/env bash
# Sets up, builds and runs every test: the optimised build, then the same
# tests under the address and undefined-behaviour sanitizers, then under the
# thread sanitizer (with a threaded example search), and last each fuzz
# target for ZORBEL_FUZZ_SECONDS (60) seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="$(nproc)"
for preset in release sanitize tsan; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
echo "== fuzz"
scripts/fuzz.sh "${ZORBEL_FUZZ_SECONDS:-60}"
