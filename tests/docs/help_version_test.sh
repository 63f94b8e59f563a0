#!/usr/bin/env bash
# --help and --version: GNU shape, standard output only, status 0, and a
# failure status when that output is lost.
# Usage: help_version_test.sh EDGEFILTER VERSION
set -u
edgefilter=$1 version=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# arguments | the first line of standard output
cases=(
  "--help|Usage: edgefilter [OPTION]... [pgmfile]"
  "--version|edgefilter $version"
  # The options are taken before any file is opened.
  "--plain --help no-such-file.pgm|Usage: edgefilter [OPTION]... [pgmfile]"
  "no-such-file.pgm --version|edgefilter $version"
  # Long options may be abbreviated, as in GNU tools.
  "--he|Usage: edgefilter [OPTION]... [pgmfile]"
  "--vers|edgefilter $version"
)
for case in "${cases[@]}"; do
  args=${case%%|*} first=${case#*|}
  # shellcheck disable=SC2086  # the arguments are split on purpose
  out=$("$edgefilter" $args 2>stderr.txt); status=$?
  [[ $status == 0 ]] || fail "$args: status $status, expected 0"
  [[ -s stderr.txt ]] && fail "$args: wrote to standard error: $(cat stderr.txt)"
  [[ ${out%%$'\n'*} == "$first" ]] || fail "$args: first line '${out%%$'\n'*}', expected '$first'"
done
rm -f stderr.txt

# What --help must tell: input, every option, exit status, output.
help=$("$edgefilter" --help)
for needle in "standard input" "pgmfile is -" "  --plain " "  --cpu=LEVEL " "  --help " \
              "  --version " "  -- " \
              "Exit status" "2 when the input is empty" "standard output"; do
  [[ $help == *"$needle"* ]] || fail "--help does not mention '$needle'"
done
[[ $("$edgefilter" --version | sed -n 2,3p) == *"License MIT"* ]] ||
  fail "--version has no license line"

# Lost output is a failure, never status 0.
for option in --help --version; do
  if [[ -w /dev/full ]]; then
    "$edgefilter" $option >/dev/full 2>/dev/null && fail "$option >/dev/full: status 0"
  fi
done

((failures == 0)) && echo "all help and version checks passed"
exit $((failures != 0))
