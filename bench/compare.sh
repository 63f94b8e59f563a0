#!/usr/bin/env bash
# Whole-process timings of edgefilter against the scalar-only build (-O2,
# EDGEFILTER_SIMD=OFF), cat, and vips sobel and ImageMagick when installed.
#
#   bench/compare.sh [RUNS]        (default 5)
#
# Builds the "bench" and "scalar" presets, makes the test images in
# $EDGEFILTER_BENCH_DIR (default /tmp/edgefilter-bench, about 470 MB), checks
# every program's output first (edgefilter and the scalar build must agree
# byte for byte, from a file and from a pipe; the other tools must produce an
# image of the right size), then runs all programs of a case one after the
# other, RUNS times, and prints medians of the wall-clock time, megapixels
# per second, peak memory and the ratios. Output goes to /dev/null, input
# comes from the page cache (each file is read once before timing).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
work=${EDGEFILTER_BENCH_DIR:-/tmp/edgefilter-bench}
mkdir -p "$work"

echo "== building (presets bench and scalar)"
(cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench -j >/dev/null)
(cd "$root" && cmake --preset scalar >/dev/null && cmake --build --preset scalar -j >/dev/null)
fast=$root/build-bench/edgefilter
scalar=$root/build-scalar/edgefilter
make_image=$root/build-bench/bench/make_image

have() { command -v "$1" >/dev/null 2>&1; }
have_vips=false; have vips && have_vips=true
# /usr/local/bin may hold other programs named convert: ask for ImageMagick.
magick=""
for m in magick /usr/bin/convert; do
  if have "$m" && "$m" -version 2>/dev/null | grep -q ImageMagick; then magick=$m; break; fi
done

echo "== machine"
grep -m1 'model name' /proc/cpuinfo | sed 's/.*: /cpu: /'
echo "cores: $(nproc), kernel: $(uname -r)"
"$root/build-bench/bench/edge_bench" --benchmark_filter='^edge_row/scalar/maxval:255/64$' --benchmark_min_time=0.01 2>&1 | grep 'edge_row path' || true
$have_vips && echo "vips: $(vips --version)"
[[ -n $magick ]] && echo "imagemagick: $($magick -version | head -1)"

echo "== images"
img() {  # name cols rows maxval [plain]
  local f=$work/$1.pgm
  [[ -s $f ]] || "$make_image" "$2" "$3" "$4" ${5:-} > "$f"
  cat "$f" > /dev/null
  echo "$f: $(head -c 40 "$f" | head -3 | tr '\n' ' ')"
}
img raw8 16000 16000 255
img raw16 8000 8000 65535
img plain 4000 4000 255 plain
img small8 4000 4000 255

echo "== checking outputs"
check_same() {  # image: edgefilter from file and pipe, scalar from file
  local f=$work/$1.pgm
  "$fast" "$f" > "$work/out.fast"
  "$scalar" "$f" > "$work/out.scalar"
  cat "$f" | "$fast" > "$work/out.pipe"
  cmp "$work/out.fast" "$work/out.scalar"
  cmp "$work/out.fast" "$work/out.pipe"
  echo "$1: edgefilter = scalar build = edgefilter from a pipe ($(md5sum < "$work/out.fast" | cut -c1-12))"
}
check_size() {  # image, command...: output must be a PGM of the same width and height
  local name=$1 f=$work/$1.pgm; shift
  local want got
  want=$(head -c 40 "$f" | sed -n 2p)
  "$@" > "$work/out.tool"
  got=$(head -c 200 "$work/out.tool" | tr '\n' ' ' | tr -s ' ' | sed 's/#[^ ]*//g')
  [[ " $got " == *" $want "* ]] || { echo "unexpected output from $*: $got"; exit 1; }
  echo "$name: $1 gives a ${want/ /x} image"
}
check_same raw8
check_same raw16
check_same plain
$have_vips && check_size raw8 vips sobel "$work/raw8.pgm" .pgm
# Debian's ImageMagick policy refuses images of more than 128 megapixels.
[[ -n $magick ]] && check_size small8 "$magick" "$work/small8.pgm" -edge 1 pgm:-
rm -f "$work"/out.*

# time_once LABEL COMMAND...: appends "seconds peak_kib" to $work/t.LABEL.
time_once() {
  local label=$1; shift
  local t0 t1
  t0=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$work/mem" bash -c "$*" > /dev/null
  t1=$EPOCHREALTIME
  echo "$(echo "$t1 - $t0" | bc -l) $(tail -1 "$work/mem")" >> "$work/t.$label"
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# run_case TITLE PIXELS LABEL=COMMAND...: alternates the commands RUNS times.
run_case() {
  local title=$1 pixels=$2; shift 2
  local labels=() cmds=()
  for lc in "$@"; do labels+=("${lc%%=*}"); cmds+=("${lc#*=}"); done
  rm -f "$work"/t.*
  for ((r = 0; r < runs; ++r)); do
    for i in "${!labels[@]}"; do
      time_once "${labels[$i]}" "${cmds[$i]}"
    done
  done
  echo
  echo "### $title ($runs runs, alternating; medians)"
  echo
  echo "| program | time | Mpixel/s | peak memory | time / edgefilter |"
  echo "|---|---|---|---|---|"
  local base
  base=$(cut -d' ' -f1 "$work/t.${labels[0]}" | median)
  for l in "${labels[@]}"; do
    local t m
    t=$(cut -d' ' -f1 "$work/t.$l" | median)
    m=$(cut -d' ' -f2 "$work/t.$l" | median)
    printf '| %s | %.3f s | %.0f | %.1f MiB | %.2f |\n' "$l" "$t" \
      "$(echo "$pixels / $t / 1000000" | bc -l)" "$(echo "$m / 1024" | bc -l)" \
      "$(echo "$t / $base" | bc -l)"
  done
}

f8=$work/raw8.pgm f16=$work/raw16.pgm fp=$work/plain.pgm
case8=("edgefilter=$fast $f8" "edgefilter (pipe)=cat $f8 | $fast" "scalar build=$scalar $f8"
       "cat=cat $f8")
$have_vips && case8+=("vips sobel ($(nproc) threads)=vips sobel $f8 .pgm")
run_case "8-bit raw, 16000 x 16000, file to /dev/null" $((16000 * 16000)) "${case8[@]}"

case16=("edgefilter=$fast $f16" "edgefilter (pipe)=cat $f16 | $fast" "scalar build=$scalar $f16"
        "cat=cat $f16")
$have_vips && case16+=("vips sobel ($(nproc) threads)=vips sobel $f16 .pgm")
run_case "16-bit raw, 8000 x 8000, file to /dev/null" $((8000 * 8000)) "${case16[@]}"

if [[ -n $magick ]]; then
  fs=$work/small8.pgm
  case_small=("edgefilter=$fast $fs" "scalar build=$scalar $fs")
  $have_vips && case_small+=("vips sobel ($(nproc) threads)=vips sobel $fs .pgm")
  case_small+=("imagemagick -edge 1=$magick $fs -edge 1 pgm:-")
  run_case "8-bit raw, 4000 x 4000 (ImageMagick's limit), file to /dev/null" $((4000 * 4000)) "${case_small[@]}"
fi

run_case "plain (P2) 8-bit, 4000 x 4000, file to /dev/null (Mpixel/s = million samples parsed per second)" \
  $((4000 * 4000)) "edgefilter=$fast $fp" "scalar build=$scalar $fp"

echo
echo "### Peak memory, 8000 wide 8-bit, from a pipe"
echo
echo "| rows | peak memory |"
echo "|---|---|"
for rows in 200 200000; do
  "$make_image" 8000 $rows 255 | /usr/bin/time -f '%M' -o "$work/mem" "$fast" > /dev/null
  printf '| %s | %.1f MiB |\n' $rows "$(echo "$(tail -1 "$work/mem") / 1024" | bc -l)"
done
rm -f "$work"/t.* "$work/mem"
