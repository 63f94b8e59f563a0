#!/bin/sh
# Prints the commands of README.md between the markers
# "<!-- NAME: begin" and "<!-- NAME: end", without the markers and the
# code fences, as they stand for a reader to paste.
# Usage: readme_block.sh README NAME
set -eu
block=$(sed -n "/^<!-- $2: begin/,/^<!-- $2: end/{/^<!--/d;/^\`\`\`/d;p}" "$1")
[ -n "$block" ] || { echo "$1 has no commands between its $2 markers" >&2; exit 1; }
printf '%s\n' "$block"
