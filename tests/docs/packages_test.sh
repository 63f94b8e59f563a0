#!/usr/bin/env bash
# The README's Debian packages are those of scripts/packages.txt: each row of
# its Set-up table names its group's packages (building: build; the tests:
# tests; cpack: deb; the benchmarks: bench), its package commands install the
# deb group, its Platforms commands packages of the cross group. Every apt-get
# install in the README, the scripts, CI and the tests leaves out the packages
# that are only recommended (--no-install-recommends on its line).
# Usage: packages_test.sh SOURCE_DIR
set -u
source_dir=$1
readme=$source_dir/README.md
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
group() { "$source_dir/scripts/packages.sh" "$1" | sort | tr '\n' ' '; }
sorted() { tr ' ' '\n' | sed '/^$/d' | sort | tr '\n' ' '; }

# The table's rows: "| Needed for | `a b` | ...", the Debian column second.
declare -A table=()
while IFS='|' read -r _ needed debian _; do
  # shellcheck disable=SC2016  # Markdown's backquotes
  case $needed in
    ' building'*) name=build ;;
    ' the tests'*) name=tests ;;
    ' `cpack -G DEB`'*) name=deb ;;
    ' the benchmarks'*) name=bench ;;
    *) fail "a Set-up row of no group of scripts/packages.txt:$needed"; continue ;;
  esac
  table[$name]+=" $(tr -d '`' <<<"$debian")"
done < <(sed -n '/^| Needed for | Debian, Ubuntu |/,/^$/p' "$readme" | sed '1,2d;/^$/d')
for name in build tests deb bench; do
  got=$(sorted <<<"${table[$name]-}") want=$(group "$name")
  [[ $got == "$want" ]] || fail "the Set-up table's $name packages are '$got', the list's '$want'"
done

# The packages that a line of the README's installs names.
installed() {
  sed 's/#.*//' |
    awk '{ on = 0; for (i = 1; i <= NF; ++i) { if (on && $i !~ /^-/) print $i; if ($i == "install") on = 1 } }'
}
got=$(sed -n '/^<!-- package-commands: begin/,/^<!-- package-commands: end/p' "$readme" |
  grep -E 'apt-get +install' | installed | sort | tr '\n' ' ')
[[ $got == "$(group deb)" ]] || fail "the package commands install '$got', not the deb group"
cross=$(group cross)
while read -r package; do
  [[ " $cross " == *" $package "* ]] || fail "the Platforms commands install $package, not in the cross group"
done < <(sed -n '/^## Platforms/,/^## /p' "$readme" | grep -E 'apt-get +install' | installed)

# Every install, wherever it is written.
while IFS= read -r line; do
  fail "an install with the packages it only recommends: $line"
done < <(cd "$source_dir" && grep -rnE 'apt-get( +-[^ ]+)* +install' README.md doc scripts .ci tests \
  --exclude-dir=corpus | grep -v -- '--no-install-recommends')

((failures == 0)) && echo "the README's packages are scripts/packages.txt's, installed without recommendations"
((failures == 0))
