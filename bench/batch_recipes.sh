#!/usr/bin/env bash
# The README's batch recipes against a bare loop of --output runs, and GNU
# parallel's split of the names over its job slots.
# - 2,000 images from 64 x 48 to 640 x 480 (made here, the same bytes on
#   every run) in photos/d00 ... photos/d19, IMG_0000.pgm ... as cameras
#   name them;
# - the cost per image on one core (taskset), median of 5 runs: a bare loop
#   run by sh, `for f in photos/*/*.pgm; do edgefilter -o "edges/${f#photos/}"
#   -- "$f"; done`, against the README's script with its xargs recipe and
#   with its parallel recipe, each as a whole (the final listing included);
# - the wall time of both recipes on 4 cores and on all, median of 5;
# - the names each job slot of the parallel recipe's command gets, from
#   --joblog (the bytes sent to it, 8 per name), at 2,000 and 100,000
#   names with 4 and 16 slots, with a stand-in for xargs that sleeps 1 ms
#   per name (about what a small image takes), against the bound
#   1.1 N / slots + 32.
# WORK_DIR must be on a disk file system (not tmpfs); it is made and
# emptied.
# Usage: bench/batch_recipes.sh EDGEFILTER WORK_DIR [CPU]
set -eu -o pipefail
edgefilter=$(realpath "$1") work=$2 cpu=${3:-2}
readme=$(cd "$(dirname "$0")/.." && pwd)/README.md
# shellcheck source=tests/docs/batch_common.sh
source "$(dirname "$0")/../tests/docs/batch_common.sh"
mkdir -p "$work"
work=$(realpath "$work")
fs=$(findmnt -n -o FSTYPE -T "$work")
[[ $fs != tmpfs && $fs != ramfs ]] || fail "$work is on $fs: give a folder on a disk"
info() { grep -m1 "^$1" /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'; }
echo "processor: $(info 'model name') (family $(info 'cpu family') model $(info model)), $(nproc) cores;" \
  "file system: $fs ($work)"
rm -rf "${work:?}/photos" "${work:?}/edges" "${work:?}/bin"
mkdir -p "$work/bin"
ln -s "$edgefilter" "$work/bin/edgefilter"
export PATH="$work/bin:$PATH"
cd "$work"

python3 - <<'PYTHON'
import os, random
random.seed(26)
for i in range(2000):
    w = random.randint(64, 640)
    h = w * 3 // 4
    folder = "photos/d%02d" % (i % 20)
    os.makedirs(folder, exist_ok=True)
    with open("%s/IMG_%04d.pgm" % (folder, i // 20), "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (w, h) + random.randbytes(w * h))
PYTHON
count=$(find photos -name '*.pgm' | wc -l)
echo "$count images, $(du -sh photos | cut -f1)"

script=$(readme_block "$readme" batch-script)
median() { LC_ALL=C sort -g | sed -n 3p; }  # of 5
seconds() {  # command...: its wall time in seconds
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || true
  echo "$EPOCHREALTIME - $start" | bc
}
bare() {
  rm -rf edges
  (cd photos && find . -type d -exec mkdir -p ../edges/{} \;)
  # shellcheck disable=SC2016  # the loop's own variables
  seconds taskset -c "$cpu" sh -c \
    'for f in photos/*/*.pgm; do edgefilter -o "edges/${f#photos/}" -- "$f"; done'
}
recipe() {  # block [taskset...]
  local block
  block=$(readme_block "$readme" "$1")
  shift
  rm -rf edges
  seconds "$@" bash -c "$script"$'\n'"$block"
}
per_image() { echo "scale=3; 1000 * $1 / $count" | bc; }

for _ in 1 2 3 4 5; do bare; done | median >bare.txt
for _ in 1 2 3 4 5; do recipe batch-xargs taskset -c "$cpu"; done | median >xargs-1.txt
for _ in 1 2 3 4 5; do recipe batch-parallel taskset -c "$cpu"; done | median >parallel-1.txt
echo "one core (cpu $cpu), median of 5, per image:"
echo "  bare -o loop run by sh:  $(per_image "$(cat bare.txt)") ms"
echo "  xargs recipe:            $(per_image "$(cat xargs-1.txt)") ms" \
  "($(echo "scale=3; $(cat xargs-1.txt) / $(cat bare.txt)" | bc) times the bare loop)"
echo "  parallel recipe:         $(per_image "$(cat parallel-1.txt)") ms" \
  "($(echo "scale=3; $(cat parallel-1.txt) / $(cat bare.txt)" | bc) times the bare loop)"

for cores in 4 all; do
  if [[ $cores == all ]]; then on=(); else on=(taskset -c "0-$((cores - 1))"); fi
  for _ in 1 2 3 4 5; do recipe batch-xargs "${on[@]}"; done | median >xargs.txt
  for _ in 1 2 3 4 5; do recipe batch-parallel "${on[@]}"; done | median >parallel.txt
  echo "$cores cores, median of 5: xargs recipe $(cat xargs.txt) s, parallel recipe" \
    "$(cat parallel.txt) s ($(echo "scale=3; $(cat parallel.txt) / $(cat xargs.txt)" | bc) times xargs)"
done
echo "GNU parallel alone, starting: $(for _ in 1 2 3 4 5; do seconds parallel --will-cite true ::: 1; done | median) s"

# The split: the recipe's parallel options, with a stand-in for its xargs
# whose bytes read the joblog shows.
# shellcheck disable=SC2016  # the stand-in's own
printf '#!/bin/sh\nn=$(tr -cd "\\0" | wc -c)\nsleep "$(echo "$n / 1000" | bc -l)"\n' >standin
chmod +x standin
options=$(readme_block "$readme" batch-parallel | sed -e :a -e '/\\$/N; s/\\\n//; ta' |
          sed -n 's/.*parallel \(.*\) -q xargs.*/\1/p')
[[ -n $options ]] || fail "no parallel options found in the batch-parallel block"
for names in 2000 100000; do
  for slots in 4 16; do
    seq -f 'n%06.0f' "$names" | tr '\n' '\0' |
      eval "parallel $options -j $slots --joblog joblog.txt ./standin"
    awk -F'\t' -v n="$names" -v slots="$slots" 'NR > 1 { got[NR - 1] = $5 / 8; sum += $5 / 8 }
      END { max = 0; line = ""
            for (s = 1; s <= slots; ++s) { line = line " " got[s] + 0; if (got[s] > max) max = got[s] }
            bound = 1.1 * n / slots + 32
            printf "%d names, %d slots:%s (%d in all; max %d, bound %.0f: %s)\n", n, slots, line,
                   sum, max, bound, max <= bound && sum == n ? "within" : "OVER" }' joblog.txt
  done
done
