#!/usr/bin/env bash
# The other platforms, from Debian's cross compilers: each target's build and
# test suite under its emulator (qemu-user for aarch64 and s390x, wine for
# Windows, the sysroot's loader for i686), then the differential run of the
# cross-built programs against the native one in build/ (made by the
# README's test command first). The exhaustive proofs stay native-only.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(aarch64 i686 s390x mingw)

# i686 programs run on the x86-64 kernel itself: say so plainly if it cannot.
if ! /usr/i686-linux-gnu/lib/ld-linux.so.2 --help >/dev/null 2>&1; then
  echo "this kernel does not run 32-bit x86 programs (IA32 emulation): the i686 tests cannot run" >&2
  exit 1
fi
for target in "${targets[@]}"; do
  cmake --workflow --preset "$target"
  tests/support/check_skips.py --quiet "build-$target"  # no skip but for what the target lacks
done
# The wine session for the differential run, stopped however it ends.
tests/cross/wine-session.sh "$PWD/build-mingw/wine-prefix" start
trap 'tests/cross/wine-session.sh "$PWD/build-mingw/wine-prefix" stop' EXIT
tests/cross/differential.sh build-differential build "${targets[@]/#/build-}"
