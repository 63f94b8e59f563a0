#!/usr/bin/env bash
# The example image is what examples/make_scene.py draws, and the README's
# two pictures hold exactly its samples and those of edgefilter's output.
# Usage: example_images_test.sh PYTHON EDGEFILTER SOURCE_DIR WORK_DIR
set -eu -o pipefail
python=$1 edgefilter=$2 source=$3 work=$4
"$python" "$source/examples/make_scene.py" "$work/scene.pgm"
cmp "$work/scene.pgm" "$source/examples/scene.pgm"
"$python" "$source/scripts/pgm2png.py" --check "$source/examples/scene.pgm" \
          "$source/examples/scene.png"
"$edgefilter" "$source/examples/scene.pgm" |
  "$python" "$source/scripts/pgm2png.py" --check - "$source/examples/scene-edges.png"
rm -f "$work/scene.pgm"
echo "the example image and its pictures are up to date"
