#!/usr/bin/env bash
# Installs the build into a scratch prefix and uses what was installed as a
# user would: the program through its link in bin/, a search of a copy of
# the installed examples (its solution files byte for byte those of the
# build's own program), the MPI module found beside the real file under
# mpirun, the manual page with every subcommand, and the bash completion.
#   install_test.sh BUILD_DIR BUILD_PROGRAM [MPIEXEC NUMPROC_FLAG PREFLAGS...]
set -euo pipefail
build=$1 built=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "install_test: $*" >&2
  exit 1
}
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || fail "cmake --install failed: $(cat "$scratch/install.log")"
program=$prefix/bin/mpZorbel
[ -L "$program" ] || fail "bin/mpZorbel is not a symbolic link"
[ -x "$prefix/libexec/mpzorbel/mpZorbel" ] || fail "libexec/mpzorbel/mpZorbel is missing"
"$program" --version | grep -q '^mpZorbel ' || fail "the installed program does not run"

# A short search of the installed examples, against the build's program.
examples=$prefix/share/doc/mpzorbel/examples
for run in installed built; do
  cp -r "$examples" "$scratch/$run"
  sed -i 's/MaxProgramSize="15"/MaxProgramSize="10"/' "$scratch/$run/mpZorbel.cfg"
done
(cd "$scratch/installed" && "$program" -t 2 >out.txt) || fail "the installed program's search failed"
(cd "$scratch/built" && "$built" -t 2 >out.txt) || fail "the build's search failed"
grep -q 'Done!$' "$scratch/installed/out.txt" || fail "no Done! line from the installed program"
solutions=("$scratch"/built/*.sol.txt)
[ ${#solutions[@]} -ge 6 ] || fail "the build's search wrote ${#solutions[@]} solution files"
for file in "${solutions[@]}"; do
  cmp -s "$file" "$scratch/installed/${file##*/}" || fail "${file##*/} differs from the build's"
done

# A first run in a folder without a configuration names the installed examples.
mkdir "$scratch/empty"
status=0
(cd "$scratch/empty" && "$program" >out.txt 2>err.txt) || status=$?
[ "$status" -eq 1 ] || fail "a run without a configuration ended with status $status"
grep -qF "or copy $(realpath "$examples") to start from" "$scratch/empty/err.txt" ||
  fail "a run without a configuration does not name the installed examples: $(cat "$scratch/empty/err.txt")"

if [ $# -gt 0 ]; then
  [ -f "$prefix/libexec/mpzorbel/libzorbel_mpi.so" ] || fail "the MPI module is not installed"
  mpiexec=$1 numproc=$2
  shift 2
  rm "$scratch"/installed/*.sol.txt
  (cd "$scratch/installed" && "$mpiexec" "$numproc" 2 "$@" "$program" -t 1 >mpi.txt 2>mpi.err) ||
    fail "mpirun of the installed program failed: $(cat "$scratch/installed/mpi.err")"
  for file in "${solutions[@]}"; do
    cmp -s "$file" "$scratch/installed/${file##*/}" || fail "${file##*/} of the MPI job differs from the build's"
  done
fi

# The manual page: whole, and a section for every subcommand --help lists.
page=$prefix/share/man/man1/mpZorbel.1.gz
if [ -e "$build/packaging/mpZorbel.1.gz" ]; then
  gzip -t "$page" || fail "the manual page is not whole"
  subcommands=$("$program" --help | sed -n '/^Subcommands:/,$s/^  \([a-z][a-z-]*\) .*/\1/p')
  [ -n "$subcommands" ] || fail "no subcommands in --help"
  for subcommand in $subcommands; do
    zcat "$page" | grep -qx "\.SS $subcommand" || fail "the manual page has no section for $subcommand"
  done
fi

# The completion, as bash calls it: the words so far, and what it offers.
completion=$prefix/share/bash-completion/completions/mpZorbel
check_completion() {
  local expected=$1
  shift
  local got
  got=$(cd "$scratch/installed" && bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _mpZorbel; for word in "${COMPREPLY[@]}"; do echo "$word"; done | sort | tr "\n" " "' _ "$completion" "$@")
  [ "$got" = "$expected" ] || fail "completion of '$*': '$got', expected '$expected'"
}
check_completion "check " mpZorbel ch
check_completion "--progress --progress-every " mpZorbel --progres
check_completion "lines live " mpZorbel --progress l
check_completion "--verbose " mpZorbel check --verb
check_completion "" mpZorbel check --resu
check_completion "mpZorbel.cfg " mpZorbel -c mpZorbel.cf
check_completion "" mpZorbel --threads ""
check_completion "stairs.sol.txt stairs.txt " mpZorbel draw stai
