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

# make_photos COUNT: photos/ in the current folder, a tree with COUNT good
# files, their paths below photos/ in the array good: the same base names
# in a/, b/ and b/c/ (as cameras name them), names with a space, a leading
# '-', a backslash (which an echo of dash would take for an escape), a
# newline, and 249 and 255 bytes (the longest a file system takes); and in
# the array bad, the paths of a truncated file (a backslash in its name), a
# file too small to filter, and a truncated one with the base name of good
# ones. Each good file's samples differ from every other's.
make_photos() {
  local long name i=0
  mkdir -p photos/a photos/b/c
  long=$(printf 'l%.0s' {1..251})
  good=("-leading dash.pgm" "with space.pgm" $'new\nline.pgm' "back\\slash.pgm"
        "a/$long.pgm" "b/${long:6}.pgm" a/IMG_0.pgm b/IMG_0.pgm)
  for ((i = 1; ${#good[@]} < $1; ++i)); do
    good+=("a/IMG_$i.pgm" "b/IMG_$i.pgm" "b/c/IMG_$i.pgm")
  done
  good=("${good[@]:0:$1}")
  i=0
  for name in "${good[@]}"; do
    printf 'P5 4 4 255\n%s' "$(printf 'q%05drstuvwxyz1' $((i += 7)))" >"photos/$name"
  done
  printf 'P2 5 3 9\n0 1 2 3 4\n5 6 7 8 9\n9 0 9 0 9\n' >"photos/${good[1]}"
  bad=("cut short\\c.pgm" small.pgm b/c/IMG_0.pgm)
  head -c 20 "photos/${good[0]}" >"photos/${bad[0]}"
  printf 'P5 2 2 255\n\1\2\3\4' >"photos/${bad[1]}"
  cp "photos/${bad[0]}" "photos/${bad[2]}"
}

# check_run WHAT STATUS PROGRAM: after a run of a recipe over photos/ with
# its standard error in err.txt, a failing status, every bad input named
# (by the program, by a failed: line and by a no output: line), and under
# edges/ exactly the outputs of the good ones at their paths (no temporary
# left, no output for a bad one), each equal to a single run of PROGRAM.
check_run() {
  local what=$1 status=$2 program=$3 name want got
  ((status != 0)) || fail "$what: status 0 with bad inputs: $(cat err.txt)"
  for name in "${bad[@]}"; do
    grep -qxF "failed: photos/$name" err.txt || fail "$what: no 'failed: photos/$name' line: $(cat err.txt)"
    grep -qxF "no output: photos/$name" err.txt || fail "$what: no 'no output: photos/$name' line: $(cat err.txt)"
    grep -qF "'photos/$name'" err.txt || fail "$what: no message names 'photos/$name': $(cat err.txt)"
  done
  want=$(printf '%s\n' "${good[@]}" | LC_ALL=C sort)
  got=$(find edges -mindepth 1 ! -type d -printf '%P\n' | LC_ALL=C sort)
  [[ $got == "$want" ]] || fail "$what: edges/ holds"$'\n'"$got"$'\n'"$(cat err.txt)"
  for name in "${good[@]}"; do
    "$program" -- "photos/$name" | cmp -s - "edges/$name" ||
      fail "$what: edges/$name differs from a single run"
  done
}
