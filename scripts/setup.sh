#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
set -euo pipefail
# clang-14, its sanitizer runtimes (libclang-rt-14-dev), LLVM's OpenMP
# runtime with its thread-sanitizer tool (libomp-dev) and llvm-14 (the
# symbolizer for readable reports) serve the tsan and fuzz presets; Open MPI
# (libopenmpi-dev, and openmpi-bin for mpirun) the runs over several processes;
# help2man makes the manual page from --help, and dpkg-dev and file let CPack
# find the .deb's dependencies (dpkg-shlibdeps); chromium opens the gallery
# page in the browser test.
packages=(cmake make g++ pkg-config libtinyxml-dev libboost-dev libgtest-dev libbenchmark-dev
          libcli11-dev nlohmann-json3-dev libcairo2-dev libopenmpi-dev openmpi-bin
          clang-14 libclang-rt-14-dev libomp-dev llvm-14 help2man dpkg-dev file chromium)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "setup: run as root or install these Debian packages: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
