# shellcheck shell=bash
# Sourced by the tests of the README's batch recipes: its blocks, a folder
# of inputs, and what every run of a recipe must leave.

fail() { echo "FAIL: $*" >&2; exit 1; }

# readme_block README NAME: the commands between the markers
# "<!-- NAME: begin" and "<!-- NAME: end", without the code fences, as a
# reader pastes them.
readme_block() {
  local block
  block=$(sed -n "/^<!-- $2: begin/,/^<!-- $2: end/{/^<!--/d;/^\`\`\`/d;p}" "$1")
  [[ -n $block ]] || fail "$1 has no commands between its $2 markers"
  printf '%s\n' "$block"
}

# make_photos COUNT: photos/ in the current folder with COUNT good files
# (their names in the array good: one with a space, one with a leading '-',
# one with a newline, one plain), a truncated one (a backslash in its name,
# which an echo of dash would take for an escape) and one too small to
# filter.
make_photos() {
  mkdir -p photos
  good=("-leading dash.pgm" "with space.pgm" $'new\nline.pgm')
  for ((i = 3; i < $1; ++i)); do good+=("good $i.pgm"); done
  for name in "${good[@]}"; do
    printf 'P5 4 4 255\n%s' "$(printf 'q%02drstuvwxyz12345' "${#name}")" >"photos/$name"
  done
  printf 'P2 5 3 9\n0 1 2 3 4\n5 6 7 8 9\n9 0 9 0 9\n' >"photos/good 3.pgm"
  head -c 20 photos/"good 4.pgm" >"photos/cut short\c.pgm"
  printf 'P5 2 2 255\n\1\2\3\4' >photos/small.pgm
}

# check_run WHAT STATUS PROGRAM: after a run of a recipe over photos/ with
# its standard error in err.txt, a failing status, both bad inputs named
# (by the program and by the recipe), and in edges/ exactly the outputs of
# the good ones, each equal to a single run of PROGRAM.
check_run() {
  local what=$1 status=$2 program=$3 bad want got name
  ((status != 0)) || fail "$what: status 0 with bad inputs: $(cat err.txt)"
  for bad in "photos/cut short\c.pgm" photos/small.pgm; do
    grep -qF "failed: $bad" err.txt || fail "$what: no 'failed: $bad' line: $(cat err.txt)"
    grep -qF "'$bad'" err.txt || fail "$what: no message names '$bad': $(cat err.txt)"
  done
  want=$(printf '%s\n' "${good[@]}" | LC_ALL=C sort)
  got=$(find edges -mindepth 1 -printf '%P\n' | LC_ALL=C sort)
  [[ $got == "$want" ]] || fail "$what: edges/ holds"$'\n'"$got"$'\n'"$(cat err.txt)"
  for name in "${good[@]}"; do
    "$program" -- "photos/$name" | cmp -s - "edges/$name" ||
      fail "$what: edges/$name differs from a single run"
  done
}
