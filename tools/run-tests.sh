#!/bin/bash
# The whole test run: installs the dependencies, builds, starts a private MariaDB server for the tests,
# runs every test with CTest, then the Windows lane (the tests labelled "windows"), then builds once more with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs the suite again there (less the benchmarks and the
# Windows lane), runs the parsers' fuzz targets for a few seconds each, and stops the server again, also when
# tests fail.
# Usage: tools/run-tests.sh [build directory, default build]
#   FEROLUX_SANITIZE_PASS=0 leaves out the sanitizer pass; FEROLUX_FUZZ_PASS=0 the fuzz runs (tools/run-fuzz.sh,
#   a few seconds per parser, FEROLUX_FUZZ_SECONDS each); FEROLUX_WINDOWS_LANE=0 the Windows lane. Every
#   labelled ctest call fails when it finds no test, and the lane fails naming a prerequisite it lacks.
# The long runs (label "soak") are left out; run them with
#   cd build && ctest -L soak --output-on-failure -V
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
sanitize=${FEROLUX_SANITIZE_PASS:-1}
fuzz=${FEROLUX_FUZZ_PASS:-1}
lane=${FEROLUX_WINDOWS_LANE:-1}
lane_option=ON
[ "$lane" = 1 ] || lane_option=OFF

bash "$here/tools/deps.sh"
# Nothing left to format: the check fails on any tracked C or C++ file that .clang-format would change.
bash "$here/tools/check-format.sh"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFEROLUX_WERROR=${FEROLUX_WERROR:-ON} \
    -DFEROLUX_WINDOWS_LANE=$lane_option
cmake --build "$build" --parallel "$(nproc)"

state=$(mktemp -d "${TMPDIR:-/tmp}/testdb.XXXXXX")
cleanup() { bash "$here/tools/testdb.sh" stop "$state" || true; rm -rf "$state"; }
trap cleanup EXIT
bash "$here/tools/testdb.sh" start "$state"
# shellcheck disable=SC1091
source "$state/env"

(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 600 --no-tests=error -LE 'windows|soak')
# The Windows lane: cross build, zip and installer, then the installed program and the Windows-built tests under
# Wine in a Wine prefix of the run's own.
if [ "$lane" = 1 ]; then
    echo "== the Windows lane" >&2
    lane_start=$(date +%s)
    (cd "$build" && ctest --output-on-failure --timeout 900 --no-tests=error -L windows)
    echo "== the Windows lane took $(($(date +%s) - lane_start)) s" >&2
else
    echo "== the Windows lane is left out (FEROLUX_WINDOWS_LANE=0)" >&2
fi

if [ "$sanitize" = 1 ]; then
    echo "== the suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer" >&2
    sanitized=$build-sanitize
    cmake -S "$here" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFEROLUX_SANITIZE=ON \
        -DFEROLUX_WERROR=${FEROLUX_WERROR:-ON}
    cmake --build "$sanitized" --parallel "$(nproc)"
    # Qt keeps some allocations until exit on purpose, so leak reports would be noise; any other finding ends
    # the test with a failure.
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    (cd "$sanitized" && ctest --output-on-failure --parallel "$(nproc)" --timeout 600 --no-tests=error \
        -LE 'benchmark|windows|soak')
fi

if [ "$fuzz" = 1 ]; then
    echo "== the parsers of outside input under libFuzzer" >&2
    bash "$here/tools/run-fuzz.sh" "$build-fuzz"
fi
