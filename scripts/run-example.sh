#!/usr/bin/env bash
# Sets up, builds the optimised program (with its MPI module, where Open MPI
# is installed, so that mpirun works afterwards) and runs it on the shipped
# example configuration; solution files appear in examples/. Options go to
# the program: after a stop, scripts/run-example.sh --resume goes on.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target mpZorbel -j "$(nproc)"
cd examples
exec ../build/release/mpZorbel "$@"
