#!/usr/bin/env bash
# The program is linked as configure said, and the default build on x86-64
# Linux is linked -static-pie: the README's batch recipes send it to other
# hosts as it is, and the package's lintian override is for that form.
#   static-pie  position-independent (ELF type DYN), no interpreter, no NEEDED
#   static      the user's -static: no interpreter, no NEEDED
#   dynamic     position-independent, loaded by the interpreter it names
# Usage: link_form_test.sh READELF PROGRAM EXPECTED_FORM CONFIGURED_FORM
set -u
readelf=$1 program=$2 expected=$3 configured=$4
if [[ $expected != "$configured" ]]; then
  echo "FAIL: this build must be linked $expected, and configure chose $configured:" \
       "its probe of -static-pie did not link or run (see 'Linking the program -static-pie'" \
       "in the configure output; Debian's libc6-dev and libstdc++-NN-dev packages hold the static libraries)"
  exit 1
fi
type=$("$readelf" -h "$program" | sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p')
interp=$("$readelf" -l "$program" | grep -c 'INTERP')
needed=$("$readelf" -d "$program" | grep -c '(NEEDED)')
failures=0
fail() { echo "FAIL: $program ($expected): $*"; failures=$((failures + 1)); }
case $expected in
  static-pie)
    [[ $type == DYN ]] || fail "ELF type $type, not DYN: not position-independent"
    ((interp == 0)) || fail "names an interpreter"
    ((needed == 0)) || fail "needs $needed shared libraries" ;;
  static)
    ((interp == 0)) || fail "names an interpreter"
    ((needed == 0)) || fail "needs $needed shared libraries" ;;
  dynamic)
    [[ $type == DYN ]] || fail "ELF type $type, not DYN: not position-independent"
    ((interp == 1)) || fail "names no interpreter" ;;
  *) fail "unknown form" ;;
esac
((failures == 0)) && echo "$program is linked $expected"
exit $((failures != 0))
