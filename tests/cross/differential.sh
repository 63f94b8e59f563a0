#!/usr/bin/env bash
# The cross-built programs against the native one: every input three ways
# (file operand, `<` redirection, a pipe), comparing standard output byte for
# byte, the exit status and standard error. Messages may differ only in the
# operating system's own reason string (what follows the last ": " of a
# "cannot open", "error reading" or "error writing" message).
#
# Usage: differential.sh WORK_DIR NATIVE_BUILD CROSS_BUILD...
# Each build directory holds edgefilter (or edgefilter.exe) and, for a cross
# build, tests/on-target, which runs a program under the target's emulator.
# Inputs: the corpus and fuzz seeds of the repository, the example, images
# generated here (8-bit and 16-bit, plain and raw, with CR, LF and ^Z bytes
# in the raster, which a text-mode stream would change) and refused inputs.
set -u -o pipefail
work=$1 native=$2
shift 2
source=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$work"
mkdir -p "$work/in"

# Generated images, and refused inputs not already in the corpus.
python3 - "$work/in" <<'EOF'
import random, sys
out = sys.argv[1]
rng = random.Random(9)
# Bytes a text-mode stream would translate or stop at: CR, LF, ^Z.
special = [0x0D, 0x0A, 0x1A]
def image(cols, rows, maxval):
    pick = [v for v in special if v <= maxval] + \
           [(a << 8) | b for a in special for b in special if maxval > 255]
    return [[rng.choice(pick) if rng.random() < 0.5 else rng.randint(0, maxval)
             for _ in range(cols)] for _ in range(rows)]
for maxval in (255, 65535):
    for cols, rows in ((7, 5), (1000, 40)):
        rows_ = image(cols, rows, maxval)
        wide = maxval > 255
        raw = bytearray(b"P5\n%d %d\n%d\n" % (cols, rows, maxval))
        for row in rows_:
            for v in row:
                raw += bytes([v >> 8, v & 255]) if wide else bytes([v])
        open(f"{out}/gen-p5-{maxval}-{cols}x{rows}.pgm", "wb").write(raw)
        plain = b"P2\r\n%d %d\r\n%d\r\n" % (cols, rows, maxval)
        plain += b"\r\n".join(b" ".join(b"%d" % v for v in row) for row in rows_) + b"\r\n"
        open(f"{out}/gen-p2-{maxval}-{cols}x{rows}.pgm", "wb").write(plain)
raster = bytes([0x0D, 0x0A, 0x1A, 0, 255, 0x0D, 0x0A, 0x1A, 9])
refused = {
    "empty": b"",
    "magic-only": b"P5",
    "bad-magic": b"P9 3 3 255\n" + raster,
    "pbm": b"P4 3 3\n\0\0\0",
    "ppm": b"P6 3 3 255\n" + raster * 3,
    "pam": b"P7\nWIDTH 3\n",
    "no-space-after-magic": b"P5#\n3 3 255\n" + raster,
    "width-2p32-3": b"P5 4294967299 3 255\n" + raster,
    "height-2p32-3": b"P5 3 4294967299 255\n" + raster,
    "width-2p64-3": b"P5 18446744073709551619 3 255\n" + raster,
    "height-2p64-3": b"P5 3 18446744073709551619 255\n" + raster,
    "width-2p31": b"P5 2147483648 3 255\n" + raster,
    "maxval-0": b"P5 3 3 0\n" + raster,
    "maxval-65536": b"P5 3 3 65536\n" + raster,
    "maxval-2p32-255": b"P5 3 3 4294967551\n" + raster,
    "signed-width": b"P5 -3 3 255\n" + raster,
    "too-small": b"P5 2 3 255\n" + raster[:6],
    "header-ends": b"P5 3 3",
    "comment-to-eof": b"P5 3 3 # no end",
    "truncated-8bit": b"P5 3 3 255\n" + raster[:7],
    "truncated-16bit": b"P5 3 3 65535\n" + raster * 2,
    # Wide, yet small enough for the rows to fit a 32-bit address space.
    "wide-tiny-file": b"P5 20000000 3 255\nabc",
    "plain-junk": b"P2 3 3 255\n1 2 x 4 5 6 7 8 9\n",
    "plain-sample-2p32": b"P2 3 3 255\n1 4294967296 3 4 5 6 7 8 9\n",
    "plain-truncated": b"P2 3 3 255\n1 2 3 4 5\n",
}
for name, data in refused.items():
    open(f"{out}/refused-{name}.pgm", "wb").write(data)
EOF
inputs=("$source"/tests/corpus/*/* "$source"/fuzz/seeds/* "$source/examples/scene.pgm" "$work"/in/*)
# Operands only: a file that does not exist, and a directory.
operands_only=("$work/in/does-not-exist.pgm" "$work/in")

# run_all DIR LABEL RUNNER...: every input every way, into DIR/<n>.<way>.{out,err,status}
run_all() {
  local dir=$1 && shift
  mkdir -p "$dir"
  local n=0 input
  for input in "${inputs[@]}" "${operands_only[@]}"; do
    n=$((n + 1))
    "$@" "$input" >"$dir/$n.file.out" 2>"$dir/$n.file.err"
    echo $? >"$dir/$n.file.status"
    [[ -f $input ]] || continue
    "$@" <"$input" >"$dir/$n.redirect.out" 2>"$dir/$n.redirect.err"
    echo $? >"$dir/$n.redirect.status"
    cat "$input" | "$@" >"$dir/$n.pipe.out" 2>"$dir/$n.pipe.err"
    echo "${PIPESTATUS[1]}" >"$dir/$n.pipe.status"
  done
}

program_in() {
  if [[ -x $1/edgefilter.exe ]]; then echo "$1/edgefilter.exe"; else echo "$1/edgefilter"; fi
}

# The OS's reason at the end of the messages that carry one.
reasonless() { sed -E 's/^(edgefilter: (cannot open|error reading|error writing) .*): [^:]*$/\1: <reason>/' "$1"; }

run_all "$work/native" "$(program_in "$native")"
all_same=1
for cross in "$@"; do
  name=$(basename "$cross")
  start=$SECONDS
  run_all "$work/$name" "$cross/tests/on-target" "$(program_in "$cross")"
  runs=0 same=0 reasons=0 differ=0
  for status in "$work/native"/*.status; do
    base=${status%.status} key=$(basename "$base")
    other=$work/$name/$key
    runs=$((runs + 1))
    if ! cmp -s "$base.out" "$other.out" || ! cmp -s "$status" "$other.status"; then
      differ=$((differ + 1))
      echo "$name: $key: output or status differs (status $(cat "$status") native, $(cat "$other.status") $name)"
    elif cmp -s "$base.err" "$other.err"; then
      same=$((same + 1))
    elif [[ $(reasonless "$base.err") == "$(reasonless "$other.err")" ]]; then
      reasons=$((reasons + 1))
    else
      differ=$((differ + 1))
      echo "$name: $key: messages differ: '$(cat "$base.err")' native, '$(cat "$other.err")' $name"
    fi
  done
  echo "$name: $runs runs, $same identical, $reasons differing only in the OS's reason," \
       "$differ different ($((SECONDS - start)) s)"
  ((differ == 0)) || all_same=0
done
echo "inputs: ${#inputs[@]} files and ${#operands_only[@]} operands-only names"
((all_same)) && echo "no difference"
exit $((!all_same))
