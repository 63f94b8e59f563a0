#!/usr/bin/env bash
# The README's batch recipes, as they stand (taken from between its
# markers), over a folder of good files, a truncated file, a file too small
# to filter, and names with spaces and a leading '-', each recipe twice:
# every good output equal to a single run of it, nothing left in edges/ for
# the bad ones (no output, no temporary file), both named on standard error,
# and a failing status. The man page shows the script and the xargs recipe
# as the README does. The xargs recipe always runs; the parallel one skips
# (status 77) where GNU parallel is not installed.
# Usage: batch_recipes_test.sh README EDGEFILTER WORK_DIR MAN_PAGE
set -eu -o pipefail
readme=$(realpath "$1") edgefilter=$(realpath "$2") work=$3/batch-recipes page=$(realpath "$4")
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/bin" "$work/photos"
ln -s "$edgefilter" "$work/bin/edgefilter"
export PATH="$work/bin:$PATH"

# 40 good files, so that xargs starts more than one shell; then the bad two.
cd "$work"
good=("-leading dash.pgm" "with space.pgm" "plain.pgm")
for ((i = 10; i < 47; ++i)); do good+=("good $i.pgm"); done
for name in "${good[@]}"; do
  printf 'P5 4 4 255\n%s' "$(printf 'q%02drstuvwxyz12345' "${#name}")" >"photos/$name"
done
printf 'P2 5 3 9\n0 1 2 3 4\n5 6 7 8 9\n9 0 9 0 9\n' >photos/plain.pgm
head -c 20 photos/"good 10.pgm" >"photos/cut short.pgm"
printf 'P5 2 2 255\n\1\2\3\4' >photos/small.pgm

script=$("$here/readme_block.sh" "$readme" batch-script)
shown=$(LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null | sed 's/^ *//')
while IFS= read -r line; do
  grep -qxF -- "${line#"${line%%[! ]*}"}" <<<"$shown" || fail "the man page lacks: $line"
done < <(printf '%s\n' "$script" "$("$here/readme_block.sh" "$readme" batch-xargs)")
check() {  # recipe-name: runs it twice, checks each run
  local recipe
  recipe=$("$here/readme_block.sh" "$readme" "$1")
  rm -rf edges
  for run in 1 2; do
    local status=0
    bash -c "$script"$'\n'"$recipe" 2>err.txt || status=$?
    ((status != 0)) || fail "$1, run $run: status 0 with bad inputs"
    for bad in "photos/cut short.pgm" photos/small.pgm; do
      grep -qF "failed: $bad" err.txt && grep -qF "'$bad'" err.txt ||
        fail "$1, run $run: '$bad' not named: $(cat err.txt)"
    done
    local want got
    want=$(printf '%s\n' "${good[@]}" | LC_ALL=C sort)
    got=$(ls -A edges | LC_ALL=C sort)
    [[ $got == "$want" ]] || fail "$1, run $run: edges/ holds"$'\n'"$got"
    for name in "${good[@]}"; do
      edgefilter -- "photos/$name" | cmp -s - "edges/$name" ||
        fail "$1, run $run: edges/$name differs from a single run"
    done
  done
  echo "$1: ${#good[@]} outputs, the two bad inputs named, status $status"
}

check batch-xargs
if ! command -v parallel >/dev/null; then
  echo "GNU parallel is not installed (Debian: parallel): its recipe not tested"
  exit 77
fi
check batch-parallel
