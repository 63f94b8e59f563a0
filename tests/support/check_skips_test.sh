#!/usr/bin/env bash
# check_skips.py on real ctest runs of a small project: a test skipped for
# a missing tool (by its exit status, or by GoogleTest with another
# wording) or disabled fails the check, named; one skipped in the form of
# not_run.h passes, and what it did not run is listed once.
# Usage: check_skips_test.sh PYTHON CMAKE CTEST WORK_DIR
set -eu -o pipefail
python=$1 cmake=$2 ctest=$3 work=$4
checker="$(cd "$(dirname "$0")" && pwd)/check_skips.py"
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$work"
mkdir -p "$work/project"
# Each test prints what a GoogleTest program or a script of the suite would.
cat >"$work/project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(skips LANGUAGES NONE)
enable_testing()
function(gtest_skip name reason)
  add_test(NAME ${name} COMMAND printf "[ RUN      ] T.${name}\nt.cpp:9: Skipped\n%s\n[  SKIPPED ] T.${name} (0 ms)\n" "${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()
gtest_skip(processor "not run here: kernel 'avx512bw' needs avx512f, avx512bw")
gtest_skip(platform "not run here: process control needs POSIX signals, which Windows lacks")
gtest_skip(processor_old_words "avx512bw: this processor lacks avx512f, avx512bw")
gtest_skip(emulator "qemu-x86_64-static is not installed")
add_test(NAME tool COMMAND sh -c "echo 'GNU parallel is not installed (Debian: parallel)'; exit 77")
set_tests_properties(tool PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME disabled COMMAND true)
set_tests_properties(disabled PROPERTIES DISABLED ON)
add_test(NAME passes COMMAND true)
EOF
"$cmake" -S "$work/project" -B "$work/build" >/dev/null

# check TESTS STATUS [TEXT]: the check of a run of the tests matching the
# regular expression TESTS ends with STATUS and prints TEXT.
check() {
  local status=0
  "$ctest" --test-dir "$work/build" -R "$1" --output-junit "$work/junit.xml" >/dev/null
  "$python" "$checker" "$work/junit.xml" >"$work/out.txt" 2>&1 || status=$?
  [[ $status == "$2" ]] || fail "tests '$1': status $status, not $2: $(cat "$work/out.txt")"
  [[ -z ${3-} ]] || grep -qF -- "$3" "$work/out.txt" ||
    fail "tests '$1': no '$3' in: $(cat "$work/out.txt")"
}

check '^passes$' 0 'not run on this host: nothing, every test ran'
check '^(processor|platform|passes)$' 0 \
  "not run on this host: kernel 'avx512bw' (needs avx512f, avx512bw); process control (needs POSIX signals, which Windows lacks)"
check '^(processor|tool)$' 1 'GNU parallel is not installed'
check '^(processor|processor_old_words)$' 1 'processor_old_words'
check '^(platform|emulator)$' 1 'qemu-x86_64-static is not installed'
check '^(processor|disabled)$' 1 '  disabled'
# Its other inputs: the build folder, and a file that is not there.
cp "$work/junit.xml" "$work/build/Testing/junit.xml"
"$python" "$checker" --quiet "$work/build" >"$work/out.txt" 2>&1 && fail "a failing check passed"
status=0
"$python" "$checker" "$work/none" 2>/dev/null || status=$?
[[ $status == 2 ]] || fail "no JUnit file: status $status, not 2"
echo "check_skips: the tool, the old wording, the emulator and the disabled test fail; the two in the form pass"
