#!/usr/bin/env bash
# The README's shell blocks do what it says they do.
# - image-loop, the loop over a stream of images, as it stands, from a file
#   and from a pipe (the producer before the braces), under sh and bash:
#   each image's edges, no output left for the run that found none, status
#   0; with a bad image in the stream, status 1 and the image named, its
#   output removed. The man page shows the same lines.
# Usage: readme_blocks_test.sh README EDGEFILTER WORK_DIR MAN_PAGE
set -eu -o pipefail
readme=$(realpath "$1") edgefilter=$(realpath "$2") work=$3/readme-blocks page=$(realpath "$4")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/docs/batch_common.sh
source "$here/batch_common.sh"

rm -rf "$work"
mkdir -p "$work/bin"
ln -s "$edgefilter" "$work/bin/edgefilter"
export PATH="$work/bin:$PATH"
cd "$work"

# --- image-loop
loop=$(readme_block "$readme" image-loop)
shown=$(LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null | sed 's/^ *//')
while IFS= read -r line; do
  grep -qxF -- "${line#"${line%%[! ]*}"}" <<<"$shown" || fail "the man page lacks: $line"
done <<<"$loop"
[[ $(tail -n 1 <<<"$loop") == "} < images.pgm" ]] || fail "image-loop does not end in '} < images.pgm'"
# From a pipe: the same lines, the producer before the braces.
piped="cat images.pgm | ${loop%"} < images.pgm"}}"

printf 'P5 4 3 255\n%s' 'abcdABCDwxyz' >raw8.pgm
printf 'P5 3 3 65535\n%s' '123456789012345678' >raw16.pgm
printf 'P2 3 4 9\n1 2 3\n4 5 6\n7 8 9\n9 0 9\n' >plain.pgm
printf 'P5 3 3 0\n123456789' >bad.pgm
run_loop() {  # SHELL SCRIPT IMAGES...: runs the loop in a fresh folder; sets status
  local shell=$1 script=$2
  shift 2
  rm -rf run && mkdir run && cat "$@" >run/images.pgm
  status=0
  (cd run && "$shell" -c "$script") 2>err.txt || status=$?
}
for shell in sh bash; do
  for form in file pipe; do
    script=$loop
    [[ $form == pipe ]] && script=$piped
    what="image-loop, $shell, from a $form"
    run_loop "$shell" "$script" raw8.pgm raw16.pgm plain.pgm
    ((status == 0)) || fail "$what: status $status: $(cat err.txt)"
    [[ $(cat err.txt) == "edgefilter: standard input is empty: expected a PGM image" ]] ||
      fail "$what: standard error: $(cat err.txt)"
    i=0
    for image in raw8.pgm raw16.pgm plain.pgm; do
      edgefilter "$image" | cmp -s - "run/edges-$i.pgm" || fail "$what: edges-$i.pgm is not $image's"
      i=$((i + 1))
    done
    [[ ! -e run/edges-3.pgm ]] || fail "$what: the empty output of the last run is left"

    run_loop "$shell" "$script" raw8.pgm bad.pgm raw16.pgm
    ((status == 1)) || fail "$what, a bad image: status $status"
    grep -qx 'image 2 failed' err.txt || fail "$what, a bad image: not named: $(cat err.txt)"
    grep -q "bad maxval" err.txt || fail "$what, a bad image: no message: $(cat err.txt)"
    edgefilter raw8.pgm | cmp -s - run/edges-0.pgm || fail "$what, a bad image: edges-0.pgm"
    [[ ! -e run/edges-1.pgm && ! -e run/edges-2.pgm ]] || fail "$what: a bad image's output is left"
  done
done
echo "image-loop: three images, and a bad one, from a file and a pipe, under sh and bash"
