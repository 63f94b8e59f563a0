#!/usr/bin/env bash
# The man page formats without a warning, carries the project version, has
# the sections people look for, documents exactly the options of --help, and
# writes the synopsis as --help and the README do.
# Usage: man_page_test.sh PAGE EDGEFILTER VERSION README
# Fails when neither man nor groff is installed: an unchecked page is no pass.
set -u
page=$1 edgefilter=$2 version=$3 readme=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! command -v man >/dev/null && ! command -v groff >/dev/null; then
  echo "FAIL: neither man (man-db) nor groff (groff-base) is installed"
  exit 1
fi
if command -v man >/dev/null; then
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man --warnings:"$'\n'"$warnings"
fi
if command -v groff >/dev/null; then  # every warning groff has
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [[ -z $warnings ]] || fail "groff -ww:"$'\n'"$warnings"
fi

grep -q "^\.TH EDGEFILTER 1 [^ ]* \"edgefilter $version\"" "$page" ||
  fail ".TH does not carry \"edgefilter $version\""

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES LIMITATIONS "SEE ALSO"; do
  grep -qx "\.SH \"\{0,1\}$section\"\{0,1\}" "$page" || fail "no section $section"
done

# The options: those listed by --help and the .TP entries under OPTIONS.
help_options=$("$edgefilter" --help | sed -n 's/^  \(-[a-z], \|    \)\(--[a-z]*\)[= ].*/\2/p' | sort)
man_options=$(sed -n '/^\.SH OPTIONS/,/^\.SH/{/^\.TP/{n;s/^\.BI\{0,1\} //;s/\\-/-/g;s/[= ].*//;p}}' "$page" | sort)
[[ -n $help_options && $help_options == "$man_options" ]] ||
  fail "options differ: --help has [${help_options//$'\n'/ }], the man page [${man_options//$'\n'/ }]"

# The synopsis, as --help, the man page and the README write it.
synopsis=$("$edgefilter" --help | sed -n '1s/^Usage: //p')
if command -v man >/dev/null; then
  man_synopsis=$(LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null | sed -n '/^SYNOPSIS/{n;s/^ *//p;q}')
  [[ $man_synopsis == "$synopsis" ]] ||
    fail "the man page's synopsis is '$man_synopsis', --help's '$synopsis'"
fi
grep -qxF "$synopsis" "$readme" || fail "README.md does not show the synopsis '$synopsis'"

# The formula reads as --help writes it where the page is shown in ASCII
# (the C locale), where some glyphs fall back to letters: a multiplication
# sign becomes an x.
formula=$("$edgefilter" --help | grep -o 'sqrt([^)]*)')
if command -v man >/dev/null; then
  LC_ALL=C MANWIDTH=80 man -l "$page" 2>/dev/null | grep -qF "$formula" ||
    fail "in the C locale the man page does not show '$formula'"
fi

((failures == 0)) && echo "all man page checks passed"
exit $((failures != 0))
