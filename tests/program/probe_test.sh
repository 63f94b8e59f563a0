#!/usr/bin/env bash
# The -static-pie probe of cmake/static-pie.cmake, in a project of its own
# configured again and again in one build directory, as a user changes flags:
# a link that crashes (the sanitizers' runtimes linked -static-pie) is
# refused, a user's -static is left alone, and the answer found for one set
# of flags is not kept for another.
# Usage: probe_test.sh CMAKE CXX_COMPILER SOURCE_DIR WORK_DIR
set -u
cmake=$1 cxx=$2 source=$3 work=$4
rm -rf "$work" && mkdir -p "$work/src"
cat >"$work/src/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.25)
project(static_pie_probe LANGUAGES CXX)
option(EDGEFILTER_STATIC_PIE "" ON)
include("$source/cmake/static-pie.cmake")
message(STATUS "link form: \${edgefilter_link_form}")
END
failures=0
# flags | the form they must give
cases=(
  "|static-pie"
  "-fsanitize=address,undefined|dynamic"
  "-static|static"
  "|static-pie"
  "-fsanitize=address|dynamic"
)
for case in "${cases[@]}"; do
  flags=${case%|*} expected=${case#*|}
  log=$("$cmake" -S "$work/src" -B "$work/build" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" 2>&1)
  form=$(sed -n 's/^-- link form: //p' <<<"$log")
  if [[ $form != "$expected" ]]; then
    echo "FAIL: flags '$flags': linked $form, expected $expected"
    grep -- '-static-pie' <<<"$log"
    failures=$((failures + 1))
  fi
done
((failures == 0)) && echo "the probe refuses what does not run and honours -static"
exit $((failures != 0))
