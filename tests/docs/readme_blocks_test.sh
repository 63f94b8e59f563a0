#!/usr/bin/env bash
# Every shell block of the README does what the README says, or is named
# here with the test that runs it or the reason it is not run.
# - Every ```sh block stands between markers "<!-- NAME: begin" and
#   "<!-- NAME: end", and every NAME is in the table below: run here, run
#   by another test or script (which names it), or exempt, with the reason.
# - Every session shown ("$ command" and what it prints, in a plain ```
#   block) prints what it shows, run in a folder that holds the files it
#   names.
# - Run here: the PATH line, the first --output example, the pipeline, the viewing commands on 8-bit
#   and 16-bit edge images (each picture's samples checked), the gray PAM
#   command on a palette gray PNG, an 8-bit gray PNG and a 16-bit one, and
#   the loop over a stream of images from a file and from a pipe (the
#   producer before the braces), under sh and bash, with a bad image too;
#   the man page shows the loop's lines as the README does.
# The viewing and PAM commands need ImageMagick and vips: without them the
# rest runs and the test skips (status 77).
# Usage: readme_blocks_test.sh README EDGEFILTER WORK_DIR MAN_PAGE PYTHON3
set -eu -o pipefail
readme=$(realpath "$1") edgefilter=$(realpath "$2") work=$3/readme-blocks page=$(realpath "$4")
python=$5
source_dir=$(dirname "$readme")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/docs/batch_common.sh
source "$here/batch_common.sh"

# How each block is covered: "here", "by FILE" (FILE, under the source
# folder, must name the block), or "exempt: REASON".
declare -A covered=(
  [first-commands]="by .ci/fresh-root.sh"
  [package-commands]="by .ci/fresh-root.sh"
  [windows-commands]="by .ci/fresh-root.sh"
  [uninstall]="by tests/docs/install_test.sh"
  [batch-script]="by tests/docs/batch_recipes_test.sh"
  [batch-xargs]="by tests/docs/batch_recipes_test.sh"
  [batch-parallel]="by tests/docs/batch_recipes_test.sh"
  [batch-hosts]="by tests/docs/multi_host_test.sh"
  [batch-hosts-static]="by tests/docs/multi_host_test.sh"
  [install-user]="exempt: builds the program again in the source folder's build/; tests/docs/install_test.sh runs cmake --install of this build into a prefix"
  [package-install]="exempt: installs a package for the whole system, as root; .ci/fresh-root.sh installs and removes the same .deb"
  [cross-packages]="exempt: installs packages for the whole system, as root; .ci/run installs them for .ci/cross.sh"
  [cross-workflow]="exempt: builds and tests a whole platform under its emulator, for minutes; .ci/cross.sh runs these workflows"
  [user-path]=here
  [usage-output]=here
  [pipeline]=here
  [view-convert]=here
  [view-vips]=here
  [image-loop]=here
)

rm -rf "$work"
mkdir -p "$work/bin"
ln -s "$edgefilter" "$work/bin/edgefilter"
export PATH="$work/bin:$PATH"
cd "$work"

# --- Every block accounted for.
names=$(awk '/^<!-- [a-z0-9-]+: begin/ { name = $2; sub(/:$/, "", name) }
             /^<!-- [a-z0-9-]+: end/ { name = "" }
             /^```sh/ { print (name == "" ? "UNMARKED:" NR : name) }' "$readme")
[[ -n $names ]] || fail "no sh block found in $readme"
for name in $names; do
  [[ $name != UNMARKED:* ]] || fail "README.md line ${name#UNMARKED:}: a sh block without markers"
  how=${covered[$name]-}
  case $how in
    here | exempt:?*) ;;
    "by "*) grep -qF -- "$name" "$source_dir/${how#by }" || fail "$name: ${how#by } does not run it" ;;
    *) fail "the block $name is neither run here nor by a test, nor exempt with a reason" ;;
  esac
done
for name in "${!covered[@]}"; do
  grep -qx -- "$name" <<<"$names" || fail "README.md has no sh block $name"
done
echo "all $(wc -l <<<"$names") sh blocks accounted for"

# --- The sessions shown: each command prints what follows it, exactly.
mkdir -p session/examples
ln -s "$source_dir/examples/scene.pgm" session/examples/scene.pgm
printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR' >session/photo.png
sessions=0
while IFS= read -r -d '' session; do
  command='' expected='' sessions=$((sessions + 1)) session=${session%$'\n'}
  check_command() {
    [[ -n $command ]] || return 0
    got=$(cd session && bash -c "$command" 2>&1) || true
    [[ $got == "$expected" ]] ||
      fail "'\$ $command' prints"$'\n'"$got"$'\n'"where README.md shows"$'\n'"$expected"
  }
  while IFS= read -r line; do
    if [[ $line == '$ '* ]]; then
      check_command
      command=${line#'$ '} expected=''
    else
      expected+=${expected:+$'\n'}$line
    fi
  done <<<"$session"
  check_command
done < <(awk '/^ *```$/ { if (open) { printf "%s%c", text, 0; open = 0 }
                          else { open = 1; text = ""; first = 1 } next }
              open { sub(/^  /, ""); if (first && !/^\$ /) open = 0; first = 0
                     text = text $0 "\n" }' "$readme")
((sessions >= 2)) || fail "found $sessions sessions in README.md, expected the usage and the PNG one"
echo "$sessions sessions print what they show"

# --- user-path
(
  HOME=$work/home
  eval "$(readme_block "$readme" user-path)"
  [[ $PATH == "$HOME/.local/bin:"* ]] || fail "user-path: PATH is $PATH"
)

# --- usage-output
mkdir output && cp "$source_dir/examples/scene.pgm" output/photo.pgm
(cd output && bash -e -c "$(readme_block "$readme" usage-output)")
edgefilter output/photo.pgm | cmp -s - output/edges.pgm || fail "usage-output: edges.pgm is not the edge image"

# --- pipeline
gzip -c "$source_dir/examples/scene.pgm" >scan.pgm.gz
bash -e -o pipefail -c "$(readme_block "$readme" pipeline)"
edgefilter "$source_dir/examples/scene.pgm" | cmp -s - <(gzip -dc scan-edges.pgm.gz) ||
  fail "pipeline: scan-edges.pgm.gz is not the edge image"
echo "pipeline: the edge image, compressed"

# --- image-loop
loop=$(readme_block "$readme" image-loop)
shown=$(LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null | sed 's/^ *//')
while IFS= read -r line; do
  grep -qxF -- "${line#"${line%%[! ]*}"}" <<<"$shown" || fail "the man page lacks: $line"
done <<<"$loop"
[[ $(tail -n 1 <<<"$loop") == "} < images.pgm" ]] || fail "image-loop does not end in '} < images.pgm'"
# From a pipe: the same lines, the producer before the braces.
piped="cat images.pgm | ${loop%"} < images.pgm"}}"

printf 'P5 4 3 255\n%s' 'abcdABCDwxyz' >raw8.pgm
printf 'P5 3 3 65535\n%s' '123456789012345678' >raw16.pgm
printf 'P2 3 4 9\n1 2 3\n4 5 6\n7 8 9\n9 0 9\n' >plain.pgm
printf 'P5 3 3 0\n123456789' >bad.pgm
run_loop() {  # SHELL SCRIPT IMAGES...: runs the loop in a fresh folder; sets status
  local shell=$1 script=$2
  shift 2
  rm -rf run && mkdir run && cat "$@" >run/images.pgm
  status=0
  (cd run && "$shell" -c "$script") 2>err.txt || status=$?
}
for shell in sh bash; do
  for form in file pipe; do
    script=$loop
    [[ $form == pipe ]] && script=$piped
    what="image-loop, $shell, from a $form"
    run_loop "$shell" "$script" raw8.pgm raw16.pgm plain.pgm
    ((status == 0)) || fail "$what: status $status: $(cat err.txt)"
    [[ $(cat err.txt) == "edgefilter: standard input is empty: expected a PGM image" ]] ||
      fail "$what: standard error: $(cat err.txt)"
    i=0
    for image in raw8.pgm raw16.pgm plain.pgm; do
      edgefilter "$image" | cmp -s - "run/edges-$i.pgm" || fail "$what: edges-$i.pgm is not $image's"
      i=$((i + 1))
    done
    [[ ! -e run/edges-3.pgm ]] || fail "$what: the empty output of the last run is left"

    run_loop "$shell" "$script" raw8.pgm bad.pgm raw16.pgm
    ((status == 1)) || fail "$what, a bad image: status $status"
    grep -qx 'image 2 failed' err.txt || fail "$what, a bad image: not named: $(cat err.txt)"
    grep -q "bad maxval" err.txt || fail "$what, a bad image: no message: $(cat err.txt)"
    edgefilter raw8.pgm | cmp -s - run/edges-0.pgm || fail "$what, a bad image: edges-0.pgm"
    [[ ! -e run/edges-1.pgm && ! -e run/edges-2.pgm ]] || fail "$what: a bad image's output is left"
  done
done
echo "image-loop: three images, and a bad one, from a file and a pipe, under sh and bash"

# --- The commands of other tools.
missing=()
command -v convert >/dev/null || missing+=("convert (imagemagick)")
command -v vips >/dev/null || missing+=("vips (libvips-tools)")
if ((${#missing[@]} > 0)); then
  echo "skipped: the README's viewing and PAM commands need ${missing[*]}, not installed"
  exit 77
fi

# compare PNG PGM KIND: the samples of the picture PNG against those of the
# edge image PGM, as KIND says: "double" (each twice the edge's), "stretch"
# (from 0 to the top of the range), "8-bit double" (each twice the edge's
# top byte, give or take 2).
compare() {
  convert "$1" pgm:picture.pgm
  "$python" - "$2" picture.pgm "$3" <<'EOF'
import sys

def samples(path):
    data = open(path, "rb").read()
    fields, at = [], 2
    while len(fields) < 3:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(int(data[start:at]))
    cols, rows, maxval = fields
    raster = data[at + 1:]
    wide = maxval > 255
    values = [int.from_bytes(raster[i:i + 2], "big") for i in range(0, len(raster), 2)] \
        if wide else list(raster)
    assert len(values) == cols * rows, path
    return cols, rows, maxval, values

edges, picture, kind = sys.argv[1:]
ec, er, emax, ev = samples(edges)
pc, pr, pmax, pv = samples(picture)
if (ec, er) != (pc, pr):
    sys.exit(f"{pc}x{pr}, the edge image {ec}x{er}")
if kind == "double":
    bad = [i for i, (e, p) in enumerate(zip(ev, pv)) if p != 2 * e or pmax != emax]
elif kind == "stretch":
    bad = [] if (min(pv), max(pv), pmax) == (0, emax, emax) else [0]
else:  # 8-bit double
    bad = [i for i, (e, p) in enumerate(zip(ev, pv)) if pmax != 255 or abs(p - 2 * (e >> 8)) > 2]
if bad:
    i = bad[0]
    sys.exit(f"{kind}: {len(bad)} samples wrong, the first {pv[i]} (of {pmax}) for {ev[i]} (of {emax})")
EOF
}

# An 8-bit and a 16-bit photo.pgm, as the viewing commands take them.
cp "$source_dir/examples/scene.pgm" photo8.pgm
"$python" - <<'EOF'
import random
random.seed(7)
cols, rows = 60, 40
samples = [(x * 900 + y * 700 + random.randrange(9000)) % 65536 for y in range(rows) for x in range(cols)]
with open("photo16.pgm", "wb") as out:
    out.write(b"P5 %d %d 65535\n" % (cols, rows) + b"".join(v.to_bytes(2, "big") for v in samples))
EOF
view_convert=$(readme_block "$readme" view-convert)
view_vips=$(readme_block "$readme" view-vips)
[[ $(wc -l <<<"$view_convert") == 3 && $(wc -l <<<"$view_vips") == 3 ]] ||
  fail "the viewing blocks are not of three lines each"
for depth in 8 16; do
  rm -rf view && mkdir view && cp "photo$depth.pgm" view/photo.pgm
  # Line by line, each picture checked before the next line replaces it.
  (cd view && bash -e -c "$(sed -n 1p <<<"$view_convert")")
  edgefilter "photo$depth.pgm" | cmp -s - view/edges.pgm || fail "view-convert: edges.pgm"
  (cd view && bash -e -c "$(sed -n 2p <<<"$view_convert")")
  compare view/edges.png view/edges.pgm stretch || fail "view-convert, $depth-bit, line 2"
  (cd view && bash -e -c "$(sed -n 3p <<<"$view_convert")")
  compare view/edges.png view/edges.pgm double || fail "view-convert, $depth-bit, line 3"
  rm view/edges.png
  if ((depth == 8)); then
    (cd view && bash -e -c "$(sed -n 1p <<<"$view_vips")")
    compare view/edges.png view/edges.pgm double || fail "view-vips, 8-bit, line 1"
  else
    (cd view && bash -e -c "$(sed -n 2,3p <<<"$view_vips")")
    compare view/edges.png view/edges.pgm "8-bit double" || fail "view-vips, 16-bit, lines 2 and 3"
  fi
done
echo "view-convert and view-vips: the pictures of an 8-bit and a 16-bit edge image"

# The gray PAM command of Accepted input, on a PNG with a palette of grays,
# an 8-bit gray PNG (which ImageMagick holds as a palette) and a 16-bit
# one: a grayscale PAM each, whose edges are those of the PNG's samples.
# shellcheck disable=SC2016  # Markdown's backquotes
pam_command=$(grep -o '`convert x\.png[^`]* pam:-`' "$readme" | tr -d '`') || true
[[ $(wc -l <<<"$pam_command") == 1 && -n $pam_command ]] || fail "no one convert ... pam:- command in README.md"
"$python" - <<'EOF'
import struct, zlib

def png(path, cols, rows, depth, color_type, rows_bytes, palette=None):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    raw = b"".join(b"\0" + r for r in rows_bytes)
    body = chunk(b"IHDR", struct.pack(">IIBBBBB", cols, rows, depth, color_type, 0, 0, 0))
    if palette:
        body += chunk(b"PLTE", palette)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + body + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

cols, rows = 16, 12
png("palette.png", cols, rows, 8, 3, [bytes((x + y) % 16 for x in range(cols)) for y in range(rows)],
    b"".join(bytes((v, v, v)) for v in range(0, 256, 17)))
png("gray8.png", cols, rows, 8, 0, [bytes((x * 13 + y * 7) % 256 for x in range(cols)) for y in range(rows)])
png("gray16.png", cols, rows, 16, 0,
    [b"".join(((x * 4099 + y * 977) % 65536).to_bytes(2, "big") for x in range(cols)) for y in range(rows)])
EOF
for picture in palette.png gray8.png gray16.png; do
  cp "$picture" x.png
  bash -e -o pipefail -c "$pam_command | edgefilter" >from-pam.pgm 2>err.txt ||
    fail "$pam_command | edgefilter, for $picture: $(cat err.txt)"
  convert "$picture" pgm:- | edgefilter | cmp -s - from-pam.pgm ||
    fail "$pam_command, for $picture: not the edges of its samples"
done
head -c 20 from-pam.pgm | grep -aqx 65535 || fail "$pam_command: a 16-bit PNG lost its 16 bits"
echo "$pam_command: a grayscale PAM of a palette PNG, an 8-bit and a 16-bit gray PNG"
