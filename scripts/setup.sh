#!/usr/bin/env bash
# Set-up on Debian or Ubuntu, for a fresh clone or an old one: installs the
# packages the build and the tests need (only those missing, with apt-get, as
# root or through sudo), then builds and runs every test. Running it again
# installs nothing and rebuilds only what changed.
# Usage: scripts/setup.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# The build's and the tests' packages (scripts/packages.txt), without what
# they only recommend.
list=$(scripts/packages.sh build tests)
mapfile -t packages <<<"$list"

if command -v dpkg-query >/dev/null && command -v apt-get >/dev/null; then
  missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$p")
  done
  if ((${#missing[@]})); then
    if ((EUID == 0)); then
      as_root=()
    elif command -v sudo >/dev/null; then
      as_root=(sudo)
    else
      echo "setup: ${missing[*]} must be installed, by root (there is no sudo here)" >&2
      exit 1
    fi
    echo "setup: installing ${missing[*]}"
    "${as_root[@]}" apt-get update -q
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
else
  echo "setup: no apt-get here; README.md (Set-up) names what to install" >&2
fi

# The workflow preset needs CMake 3.25: Debian 12 and Ubuntu 24.04 have it,
# Ubuntu 22.04 (3.22) does not.
command -v cmake >/dev/null || { echo "setup: cmake is not installed" >&2; exit 1; }
version=$(cmake --version | sed -n '1s/^cmake version //p')
if ! printf '3.25\n%s\n' "$version" | sort -V -C; then
  echo "setup: CMake 3.25 or later is needed; this is CMake $version" >&2
  exit 1
fi

# Build on every core; configure says what the tests would lack.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
cmake --workflow --preset release
