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
# shellcheck source=tests/docs/batch_common.sh
source "$here/batch_common.sh"

rm -rf "$work"
mkdir -p "$work/bin"
ln -s "$edgefilter" "$work/bin/edgefilter"
export PATH="$work/bin:$PATH"
cd "$work"
make_photos 40  # so that xargs starts more than one shell

script=$(readme_block "$readme" batch-script)
shown=$(LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null | sed 's/^ *//')
while IFS= read -r line; do
  grep -qxF -- "${line#"${line%%[! ]*}"}" <<<"$shown" || fail "the man page lacks: $line"
done < <(printf '%s\n' "$script" "$(readme_block "$readme" batch-xargs)")

check() {  # recipe-name: runs it twice, checks each run
  local recipe run status
  recipe=$(readme_block "$readme" "$1")
  rm -rf edges
  for run in 1 2; do
    status=0
    bash -c "$script"$'\n'"$recipe" 2>err.txt || status=$?
    check_run "$1, run $run" "$status" edgefilter
  done
  echo "$1: ${#good[@]} outputs, the two bad inputs named, status $status"
}

check batch-xargs
if ! command -v parallel >/dev/null; then
  echo "GNU parallel is not installed (Debian: parallel): its recipe not tested"
  exit 77
fi
check batch-parallel
