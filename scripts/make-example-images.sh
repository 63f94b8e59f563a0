#!/usr/bin/env bash
# Remakes the example image and the README's before/after pictures:
#   examples/scene.pgm        drawn by examples/make_scene.py
#   examples/scene.png        a PNG copy of it
#   examples/scene-edges.png  a PNG copy of edgefilter's output for it
# Run it after changing the scene or the kernel, then commit the three files;
# the docs.example_images test fails until they match.
# Usage: scripts/make-example-images.sh [BUILD_DIR]   (default: build)
set -eu -o pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
python3 examples/make_scene.py examples/scene.pgm
python3 scripts/pgm2png.py examples/scene.pgm examples/scene.png
"$build/edgefilter" examples/scene.pgm | python3 scripts/pgm2png.py - examples/scene-edges.png
ls -l examples/scene.pgm examples/scene.png examples/scene-edges.png
