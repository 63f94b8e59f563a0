#!/usr/bin/env bash
# Whole-process timings of edgefilter, beside an earlier build of it, cat,
# the scalar-only build (-O2, EDGEFILTER_SIMD=OFF), and vips sobel and
# ImageMagick when installed.
#
#   bench/compare.sh [--baseline COMMIT] [--cpu=LEVEL] [RUNS]     (RUNS default 5)
#
# Builds the "bench" preset, and the "scalar" preset's program, makes the test
# images in $EDGEFILTER_BENCH_DIR (default /tmp/edgefilter-bench, about 660 MB),
# checks every program's output first (edgefilter, the scalar build and the
# baseline must agree byte for byte, from a file and from a pipe; the other
# tools must produce an image of the right size), then runs the programs of a
# case one after the other, RUNS times, and prints the best and the median
# wall-clock time, megapixels per second, peak memory and the ratios. On a
# shared machine the noise only adds time, so the best of the alternating
# runs is what the ratios compare. Input comes from the page cache (each file
# is read once before timing); output goes to /dev/null unless the case says
# otherwise.
#
# With --baseline, COMMIT is checked out in a temporary git worktree, built
# with the same preset, and timed beside the current build in every case;
# the ratios are then time / baseline. Without it the scalar build is timed
# instead and the ratios are time / edgefilter.
#
# With --cpu=LEVEL every run of edgefilter, of the baseline and of the scalar
# build is given that option, so that both builds take the paths of one
# level (x86-64-v3: AVX2 only, as on a processor without AVX-512).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: $0 [--baseline COMMIT] [--cpu=LEVEL] [RUNS]"
baseline_commit=""
cpu_level=""
while [[ $# -gt 0 ]]; do
  case $1 in
    --baseline)
      [[ $# -ge 2 ]] || { echo "$usage" >&2; exit 2; }
      baseline_commit=$2
      shift 2 ;;
    --cpu=?*) cpu_level=${1#--cpu=}; shift ;;
    *) break ;;
  esac
done
[[ $# -le 1 ]] || { echo "$usage" >&2; exit 2; }
runs=${1:-5}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "$usage" >&2; exit 2; }
# The option for every edgefilter command: as an array for the direct calls,
# as text for the command lines that are timed.
cpu_opt=()
[[ -n $cpu_level ]] && cpu_opt=("--cpu=$cpu_level")
cpu_arg=${cpu_level:+ --cpu=$cpu_level}
work=${EDGEFILTER_BENCH_DIR:-/tmp/edgefilter-bench}
mkdir -p "$work"
# A file on tmpfs for the case that writes one.
shm_out=""
[[ -d /dev/shm && -w /dev/shm ]] && shm_out=$(mktemp /dev/shm/edgefilter-bench.XXXXXX)

baseline_tree=""
cleanup() {
  [[ -n $shm_out ]] && rm -f "$shm_out"
  if [[ -n $baseline_tree ]]; then
    git -C "$root" worktree remove --force "$baseline_tree" 2>/dev/null || rm -rf "$baseline_tree"
  fi
}
trap cleanup EXIT

echo "== building (presets bench and scalar)"
(cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench >/dev/null)
(cd "$root" && cmake --preset scalar >/dev/null &&
  cmake --build --preset scalar --target edgefilter >/dev/null)
fast=$root/build-bench/edgefilter
scalar=$root/build-scalar/edgefilter
make_image=$root/build-bench/bench/make_image

base=""
base_label=""
if [[ -n $baseline_commit ]]; then
  base_label=$(git -C "$root" rev-parse --short "$baseline_commit^{commit}")
  echo "== building the baseline $base_label (preset bench, in a temporary worktree)"
  baseline_tree=$(mktemp -d "${TMPDIR:-/tmp}/edgefilter-baseline.XXXXXX")
  git -C "$root" worktree add --detach --quiet "$baseline_tree" "$base_label"
  (cd "$baseline_tree" && cmake --preset bench >/dev/null &&
    cmake --build --preset bench --target edgefilter >/dev/null)
  base=$baseline_tree/build-bench/edgefilter
fi

have() { command -v "$1" >/dev/null 2>&1; }
have_vips=false; have vips && have_vips=true
# /usr/local/bin may hold other programs named convert: ask for ImageMagick.
magick=""
for m in magick /usr/bin/convert; do
  if have "$m" && "$m" -version 2>/dev/null | grep -q ImageMagick; then magick=$m; break; fi
done

echo "== machine"
grep -m1 'model name' /proc/cpuinfo | sed 's/.*: /cpu: /'
echo "cores: $(nproc), kernel: $(uname -r), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$root/build-bench/bench/edge_bench" --benchmark_filter='^edge_row/scalar/maxval:255/64$' --benchmark_min_time=0.01 2>&1 | grep 'edge_row path' || true
echo "edgefilter: $(git -C "$root" describe --always --dirty)"
[[ -n $base ]] && echo "baseline: $base_label"
[[ -n $cpu_level ]] && echo "every build run with --cpu=$cpu_level"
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
img mid8 8000 8000 255
img raw16 8000 8000 65535
img raw12 8000 8000 4095
img plain 4000 4000 255 plain
img small8 4000 4000 255
img small16 2000 2000 65535
img plain16 2000 2000 65535 plain
img tiny28 28 28 255
img tiny256 256 256 255
img narrow33 33 100000 255

echo "== checking outputs"
check_same() {  # image [option]: edgefilter from file and pipe, scalar (and baseline) from file
  local f=$work/$1.pgm opt=(${2:-})
  "$fast" "${cpu_opt[@]}" "${opt[@]}" "$f" > "$work/out.fast"
  "$scalar" "${cpu_opt[@]}" "${opt[@]}" "$f" > "$work/out.scalar"
  cat "$f" | "$fast" "${cpu_opt[@]}" "${opt[@]}" > "$work/out.pipe"
  cmp "$work/out.fast" "$work/out.scalar"
  cmp "$work/out.fast" "$work/out.pipe"
  local also=""
  if [[ -n $base ]]; then
    "$base" "${cpu_opt[@]}" "${opt[@]}" "$f" > "$work/out.base"
    cmp "$work/out.fast" "$work/out.base"
    also=" = $base_label"
  fi
  echo "$1${2:+ $2}: edgefilter = scalar build = edgefilter from a pipe$also ($(md5sum < "$work/out.fast" | cut -c1-12))"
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
check_same mid8
check_same raw16
check_same raw12
check_same plain
check_same plain16
check_same small8 --plain
check_same small16 --plain
check_same tiny28
check_same tiny256
check_same narrow33
$have_vips && check_size mid8 vips sobel "$work/mid8.pgm" .pgm
# Debian's ImageMagick policy refuses images of more than 128 megapixels.
[[ -n $magick ]] && check_size small8 "$magick" "$work/small8.pgm" -edge 1 pgm:-
rm -f "$work"/out.*

# time_once LABEL COMMAND...: appends "seconds peak_kib" to $work/t.LABEL.
# The command's own output is redirected inside it.
time_once() {
  local label=$1; shift
  local t0 t1
  t0=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$work/mem" bash -c "$*"
  t1=$EPOCHREALTIME
  echo "$(echo "$t1 - $t0" | bc -l) $(tail -1 "$work/mem")" >> "$work/t.$label"
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
best() { sort -n | head -1; }

# The summary of the ratios to the baseline, one line per case.
summary=()

# run_case TITLE PIXELS LABEL=COMMAND...: alternates the commands RUNS times.
# The first command is edgefilter; with a baseline the second is the
# baseline, and the ratios are to it.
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
  local ref=${labels[0]} ratio_name="time / edgefilter"
  if [[ -n $base ]]; then ref=${labels[1]}; ratio_name="time / $base_label"; fi
  echo
  echo "### $title ($runs runs, alternating)"
  echo
  echo "| program | best | median | Mpixel/s (best) | peak memory | $ratio_name (best) |"
  echo "|---|---|---|---|---|---|"
  local ref_t
  ref_t=$(cut -d' ' -f1 "$work/t.$ref" | best)
  for l in "${labels[@]}"; do
    local t med m
    t=$(cut -d' ' -f1 "$work/t.$l" | best)
    med=$(cut -d' ' -f1 "$work/t.$l" | median)
    m=$(cut -d' ' -f2 "$work/t.$l" | median)
    printf '| %s | %.3f s | %.3f s | %.0f | %.1f MiB | %.2f |\n' "$l" "$t" "$med" \
      "$(echo "$pixels / $t / 1000000" | bc -l)" "$(echo "$m / 1024" | bc -l)" \
      "$(echo "$t / $ref_t" | bc -l)"
  done
  if [[ -n $base ]]; then
    local new_t
    new_t=$(cut -d' ' -f1 "$work/t.${labels[0]}" | best)
    summary+=("$(printf '| %s | %.3f s | %.3f s | %.2f |' "${title%% (*}" "$new_t" "$ref_t" \
      "$(echo "$new_t / $ref_t" | bc -l)")")
  fi
}

# programs IMAGE [pipe | OPTION]: edgefilter, then the baseline or the
# scalar build, from the file (with OPTION) or from a pipe.
programs() {
  local f=$1 how=${2:-}
  if [[ $how == pipe ]]; then
    echo "edgefilter=cat $f | $fast$cpu_arg > /dev/null"
    if [[ -n $base ]]; then echo "$base_label=cat $f | $base$cpu_arg > /dev/null"; fi
  else
    echo "edgefilter=$fast$cpu_arg $how $f > /dev/null"
    if [[ -n $base ]]; then
      echo "$base_label=$base$cpu_arg $how $f > /dev/null"
    else
      echo "scalar build=$scalar$cpu_arg $how $f > /dev/null"
    fi
  fi
}

f8=$work/raw8.pgm m8=$work/mid8.pgm f16=$work/raw16.pgm fp=$work/plain.pgm
mapfile -t c < <(programs "$f8")
run_case "8-bit raw, 16000 x 16000, file to /dev/null" $((16000 * 16000)) \
  "${c[@]}" "cat=cat $f8 > /dev/null"

mapfile -t c < <(programs "$m8")
c+=("cat=cat $m8 > /dev/null")
$have_vips && c+=("vips sobel ($(nproc) threads)=vips sobel $m8 .pgm > /dev/null")
run_case "8-bit raw, 8000 x 8000, file to /dev/null" $((8000 * 8000)) "${c[@]}"

# 33 columns: the widest rows that avx512bw leaves to the AVX2 kernel.
mapfile -t c < <(programs "$work/narrow33.pgm")
run_case "8-bit raw, 33 x 100000, file to /dev/null" $((33 * 100000)) "${c[@]}"

mapfile -t c < <(programs "$f16")
c+=("cat=cat $f16 > /dev/null")
$have_vips && c+=("vips sobel ($(nproc) threads)=vips sobel $f16 .pgm > /dev/null")
run_case "16-bit raw, 8000 x 8000, file to /dev/null" $((8000 * 8000)) "${c[@]}"

f12=$work/raw12.pgm
mapfile -t c < <(programs "$f12")
run_case "16-bit raw, 8000 x 8000, maxval 4095, file to /dev/null" $((8000 * 8000)) \
  "${c[@]}" "cat=cat $f12 > /dev/null"

mapfile -t c < <(programs "$fp")
run_case "plain (P2) 8-bit, 4000 x 4000, file to /dev/null (Mpixel/s = million samples parsed per second)" \
  $((4000 * 4000)) "${c[@]}" "cat=cat $fp > /dev/null"

# The plain cases: the digits written and read decide the speed.
fp16=$work/plain16.pgm s8=$work/small8.pgm s16=$work/small16.pgm
mapfile -t c < <(programs "$fp16")
run_case "plain 16-bit (P2), 2000 x 2000, maxval 65535, file to /dev/null (Mpixel/s = million samples parsed per second)" \
  $((2000 * 2000)) "${c[@]}" "cat=cat $fp16 > /dev/null"

mapfile -t c < <(programs "$s8" --plain)
run_case "--plain output, 8-bit 4000 x 4000, file to /dev/null" $((4000 * 4000)) \
  "${c[@]}" "raw output=$fast$cpu_arg $s8 > /dev/null"

mapfile -t c < <(programs "$s16" --plain)
run_case "--plain output, 16-bit 2000 x 2000, file to /dev/null" $((2000 * 2000)) \
  "${c[@]}" "raw output=$fast$cpu_arg $s16 > /dev/null"

if [[ -n $shm_out ]]; then
  c=("edgefilter=$fast$cpu_arg $f8 > $shm_out")
  [[ -n $base ]] && c+=("$base_label=$base$cpu_arg $f8 > $shm_out")
  run_case "8-bit raw, 16000 x 16000, file to a file on tmpfs" $((16000 * 16000)) \
    "${c[@]}" "cat=cat $f8 > $shm_out"
  rm -f "$shm_out"
fi

mapfile -t c < <(programs "$f8" pipe)
run_case "8-bit raw, 16000 x 16000, from a pipe (cat) to /dev/null" $((16000 * 16000)) \
  "${c[@]}" "cat=cat $f8 | cat > /dev/null"

if [[ -n $magick ]]; then
  fs=$work/small8.pgm
  mapfile -t c < <(programs "$fs")
  $have_vips && c+=("vips sobel ($(nproc) threads)=vips sobel $fs .pgm > /dev/null")
  c+=("imagemagick -edge 1=$magick $fs -edge 1 pgm:- > /dev/null")
  run_case "8-bit raw, 4000 x 4000 (ImageMagick's limit), file to /dev/null" $((4000 * 4000)) "${c[@]}"
fi

# Small images, a process each, as a batch runs them: the start of a process
# is most of the cost. hyperfine -N starts each command itself, with no
# shell between; it runs 100 of one command, then 100 of the next, in 10
# alternating rounds, every other one in the reverse order, so that a change
# in the machine's load meets every command alike, and the 1000 times of
# each give its median. The floor is an
# empty C program linked -static, the least a process costs here.
# small_medians table JSON... | small_medians summary N BASELINE JSON...:
# the medians of the pooled times, with their ratios.
small_medians() {
  python3 - "$@" <<'PY'
import json, statistics, sys
mode = sys.argv[1]
if mode == "table":
    paths = sys.argv[2:]
else:
    n, base = sys.argv[2:4]
    paths = sys.argv[4:]
times = {}
for path in paths:
    for r in json.load(open(path))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
median = {c: statistics.median(t) for c, t in times.items()}
if mode == "table":
    print("| program | median | min | time / empty static program | time / cat |")
    print("|---|---|---|---|---|")
    for c, t in times.items():
        print("| %s | %.3f ms | %.3f ms | %.2f | %.2f |" % (
            c, median[c] * 1e3, min(t) * 1e3,
            median[c] / median["empty static C program"], median[c] / median["cat"]))
else:
    print("| 8-bit raw, %s x %s (medians) | %.3f ms | %.3f ms | %.2f |" % (
        n, n, median["edgefilter"] * 1e3, median[base] * 1e3,
        median["edgefilter"] / median[base]))
PY
}
if have hyperfine && have cc; then
  floor=$work/empty-static
  echo 'int main(void) { return 0; }' | cc -O2 -static -x c -o "$floor" -
  for n in 28 256; do
    f=$work/tiny$n.pgm
    c=("edgefilter=$fast$cpu_arg $f")
    [[ -n $base ]] && c+=("$base_label=$base$cpu_arg $f")
    c+=("cat=cat $f" "empty static C program=$floor")
    rounds=()
    for ((r = 0; r < 10; ++r)); do
      # Every other round in the reverse order, so that no command always
      # runs first, or always right after the same one.
      args=()
      for ((i = 0; i < ${#c[@]}; ++i)); do
        lc=${c[i]}
        ((r % 2 == 1)) && lc=${c[${#c[@]} - 1 - i]}
        args+=(--command-name "${lc%%=*}" "${lc#*=}")
      done
      # Its warnings of outliers are what a shared machine gives; shown on failure.
      if ! hyperfine -N --style none --warmup 10 --runs 100 --output null \
          --export-json "$work/small.$r.json" "${args[@]}" >/dev/null 2>"$work/hyperfine.err"; then
        cat "$work/hyperfine.err" >&2
        exit 1
      fi
      rounds+=("$work/small.$r.json")
    done
    echo
    echo "### 8-bit raw, $n x $n, file to /dev/null, a process per image (hyperfine -N, 10 alternating rounds of 100 runs)"
    echo
    small_medians table "${rounds[@]}"
    if [[ -n $base ]]; then
      summary+=("$(small_medians summary "$n" "$base_label" "${rounds[@]}")")
    fi
  done
  rm -f "$floor" "$work"/small.*.json "$work/hyperfine.err"
else
  echo
  echo "(small images not timed: they need hyperfine and a C compiler)"
fi

echo
echo "### Peak memory, 8000 wide 8-bit, from a pipe"
echo
if [[ -n $base ]]; then
  echo "| rows | edgefilter | $base_label |"
  echo "|---|---|---|"
else
  echo "| rows | peak memory |"
  echo "|---|---|"
fi
peak() {  # program rows: peak memory in MiB
  "$make_image" 8000 "$2" 255 | /usr/bin/time -f '%M' -o "$work/mem" "$1" "${cpu_opt[@]}" > /dev/null
  printf '%.1f MiB' "$(echo "$(tail -1 "$work/mem") / 1024" | bc -l)"
}
for rows in 200 200000; do
  if [[ -n $base ]]; then
    echo "| $rows | $(peak "$fast" $rows) | $(peak "$base" $rows) |"
  else
    echo "| $rows | $(peak "$fast" $rows) |"
  fi
done

if [[ -n $base ]]; then
  echo
  echo "### Ratios to $base_label (best of $runs alternating runs)"
  echo
  echo "| case | edgefilter | $base_label | ratio |"
  echo "|---|---|---|---|"
  printf '%s\n' "${summary[@]}"
fi
rm -f "$work"/t.* "$work/mem"
