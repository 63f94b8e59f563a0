#!/usr/bin/env bash
# The program as linked runs: --version, then the example image against its
# committed edge picture. A toolchain can link a program that dies at its
# first instruction; this fails then, whatever configure's probe said.
# Usage: runs_test.sh EDGEFILTER_ON_TARGET PYTHON SOURCE_DIR VERSION WORK_DIR
set -u -o pipefail
edgefilter=$1 python=$2 source=$3 version=$4 work=$5
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# how STATUS: an exit status, or the signal that killed the program
how() { if (($1 > 128)); then echo "killed by signal $(($1 - 128))"; else echo "status $1"; fi; }

out=$("$edgefilter" --version); status=$?
((status == 0)) || fail "--version: $(how $status)"
[[ ${out%%$'\n'*} == "edgefilter $version" ]] || fail "--version printed '${out%%$'\n'*}'"

edges=$work/runs-scene-edges.pgm
"$edgefilter" "$source/examples/scene.pgm" >"$edges"; status=$?
((status == 0)) || fail "examples/scene.pgm: $(how $status)"
"$python" "$source/scripts/pgm2png.py" --check "$edges" "$source/examples/scene-edges.png" ||
  fail "examples/scene.pgm: the edges differ from examples/scene-edges.png"
rm -f "$edges"
((failures == 0)) && echo "the program runs: --version and the example image"
exit $((failures != 0))
