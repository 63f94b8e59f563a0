#!/usr/bin/env bash
# Prints the Debian packages of the given groups of scripts/packages.txt, one
# a line, each once, in the list's order; fails on a group that the list
# does not have.
# Usage: scripts/packages.sh GROUP...
set -euo pipefail
list="$(dirname "$0")/packages.txt"
(($#)) || { echo "usage: scripts/packages.sh GROUP..." >&2; exit 2; }
for group in "$@"; do
  if ! sed 's/#.*//' "$list" | awk -v group="$group" '$1 == group { found = 1 } END { exit !found }'; then
    echo "packages: no group '$group' in $list" >&2
    exit 2
  fi
done
sed 's/#.*//' "$list" | awk -v groups=" $* " 'NF >= 2 && index(groups, " " $1 " ") && !seen[$2]++ { print $2 }'
