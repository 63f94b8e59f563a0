#!/usr/bin/env bash
# The README's batch recipes, as they stand (taken from between its
# markers), over a tree of good files with equal base names in several
# folders and names with a space, a leading '-', a backslash, a newline and
# 255 bytes, and bad files (truncated, too small). Each recipe:
# - run 1: every good output at its path, equal to a single run, nothing
#   for the bad ones (no output, no temporary), each named, and a failing
#   status;
# - run 2: the same, and only the bad inputs filtered again;
# - a run whose worker shell is killed (kill -9) while its edgefilter is
#   writing: every input without an output is named, the temporary that
#   edgefilter left is listed and kept; then a run again finishes the batch,
#   filtering only what had no output.
# A launcher pasted without the scripts fails and says to paste them. The
# man page shows the script and the xargs recipe as the README does. The
# xargs recipe always runs; the parallel one skips (status 77) where GNU
# parallel is not installed.
# Usage: batch_recipes_test.sh README EDGEFILTER WORK_DIR MAN_PAGE
set -eu -o pipefail
readme=$(realpath "$1") edgefilter=$(realpath "$2") work=$3/batch-recipes page=$(realpath "$4")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/docs/batch_common.sh
source "$here/batch_common.sh"

rm -rf "$work"
mkdir -p "$work/bin"
cd "$work"
# edgefilter as the recipes find it: the program, which logs each input
# (NUL-terminated) and holds a shared lock while it runs, so that the test
# can wait for the shells that xargs leaves running when it stops. At the
# input named in kill_at, it starts the program on the input's header
# alone, and once the temporary exists kills it and its own shell.
cat >bin/edgefilter <<WRAPPER
#!/bin/sh
printf '%s\0' "\$4" >>"$work/inputs.log"
if [ -f "$work/kill_at" ] && [ "\$4" = "\$(cat "$work/kill_at")" ]; then
  { head -c 11 -- "\$4"; sleep 1; } | "$edgefilter" -o "\$2" &
  n=0
  until ls -a -- "\${2%/*}" | grep -q '^\.edgefilter-' || [ \$((n += 1)) -gt 500 ]; do
    sleep 0.01
  done
  kill -9 \$! \$PPID
  exit 1
fi
exec flock -s "$work/running" "$edgefilter" "\$@"
WRAPPER
chmod +x bin/edgefilter
export PATH="$work/bin:$PATH"
make_photos 40  # so that each recipe starts more than one shell

script=$(readme_block "$readme" batch-script)
shown=$(LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null | sed 's/^ *//')
while IFS= read -r line; do
  grep -qxF -- "${line#"${line%%[! ]*}"}" <<<"$shown" || fail "the man page lacks: $line"
done < <(printf '%s\n' "$script" "$(readme_block "$readme" batch-xargs)")

# inputs: the inputs filtered since the last call, sorted, one per line.
inputs() {
  [[ -f inputs.log ]] || return 0
  tr '\0' '\n' <inputs.log | LC_ALL=C sort
  rm inputs.log
}
listed() {  # paths below photos/, one per line: as photos/ paths, sorted
  printf 'photos/%s\n' "$@" | LC_ALL=C sort
}

run() {  # recipe-name: runs it, its status in status, its messages in err.txt
  status=0
  bash -c "$script"$'\n'"$recipe" 2>err.txt || status=$?
  flock running true  # the shells a stopped xargs left running
}

check() {  # recipe-name
  local recipe missing left name
  recipe=$(readme_block "$readme" "$1")
  rm -rf edges inputs.log kill_at

  bash -c "$recipe" 2>err.txt && fail "$1 without the scripts: status 0"
  grep -q "paste the batch script first" err.txt ||
    fail "$1 without the scripts does not say to paste them: $(cat err.txt)"

  run "$1"
  check_run "$1, run 1" "$status" "$edgefilter"
  inputs >/dev/null
  run "$1"
  check_run "$1, run 2" "$status" "$edgefilter"
  [[ $(inputs) == "$(listed "${bad[@]}")" ]] ||
    fail "$1, run 2 filtered more than the bad inputs"

  rm -rf edges
  echo "photos/${good[25]}" >kill_at
  run "$1"
  rm kill_at
  missing=()
  for name in "${good[@]}"; do
    [[ -f edges/$name ]] && continue
    missing+=("$name")
    grep -qxF "no output: photos/$name" err.txt || fail "$1, killed: photos/$name not named: $(cat err.txt)"
  done
  ((${#missing[@]} > 0)) || fail "$1, killed: every output made"
  left=(edges/"${good[25]%/*}"/.edgefilter-*)
  [[ -f ${left[0]} ]] || fail "$1, killed: no temporary left by the killed edgefilter"
  grep -qxF "left over: ${left[0]}" err.txt || fail "$1, killed: ${left[0]} not listed: $(cat err.txt)"
  rm "${left[0]}"
  inputs >/dev/null
  run "$1"
  check_run "$1, run after the killed one" "$status" "$edgefilter"
  [[ $(inputs) == "$(listed "${bad[@]}" "${missing[@]}")" ]] ||
    fail "$1, run after the killed one: filtered other inputs than the missing and the bad"
  echo "$1: ${#good[@]} outputs, the ${#bad[@]} bad inputs named, status $status;" \
    "run again, only the bad inputs filtered; with a worker killed, ${#missing[@]} inputs" \
    "named and the temporary listed, then finished by a run again"
}

check batch-xargs
if ! command -v parallel >/dev/null; then
  echo "GNU parallel is not installed (Debian: parallel): its recipe not tested"
  exit 77
fi
check batch-parallel
