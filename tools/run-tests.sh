#!/bin/bash
# The whole test run: installs the dependencies, builds, starts a private MariaDB server for the tests,
# runs every test with CTest, then the Windows lane (the tests labelled "windows"), then the benchmarks in a pass
# of their own, then builds once more with AddressSanitizer and UndefinedBehaviorSanitizer and runs the suite again
# there (less the benchmarks and the Windows lane), runs the parsers' fuzz targets for a few seconds each, and stops
# the server again, also when tests fail.
# Usage: tools/run-tests.sh [build directory, default build]
#   FEROLUX_SANITIZE_PASS=0 leaves out the sanitizer pass; FEROLUX_FUZZ_PASS=0 the fuzz runs (tools/run-fuzz.sh,
#   a few seconds per parser, FEROLUX_FUZZ_SECONDS each); FEROLUX_WINDOWS_LANE=0 the Windows lane. Every
#   labelled ctest call fails when it finds no test, and the lane fails naming a prerequisite it lacks.
# The run enters PID, mount and network namespaces of its own, with a private /tmp and loopback, when the machine
# lets it (as root, or as a user through a user namespace), so that its X servers, its copies of the program, its
# ports and its temporary files never meet a demo or another checkout's suite, and nothing it started outlives it. At its end it names every
# process of the run still running, and fails then.
# The long runs (label "soak") are left out; run them with
#   cd build && ctest -L soak --output-on-failure -V
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
self=$here/tools/run-tests.sh

if [ "${FEROLUX_TEST_NAMESPACE:-}" != entered ]; then
    # Packages first, with the machine's own root or sudo.
    bash "$here/tools/deps.sh"
    # A network namespace too, with its own loopback: X servers also listen on abstract sockets, which belong to
    # the network namespace, not to /tmp, and the test servers' ports are then the run's alone.
    namespace=(unshare --pid --fork --mount --mount-proc --propagation private --net)
    [ "$(id -u)" = 0 ] || namespace=(unshare --map-root-user "${namespace[@]:1}")
    # X servers keep their compiled keymaps in /var/lib/xkb under their display number, which every run's first
    # server shares (:0): each run gets that folder of its own too.
    enter='PATH=$PATH:/usr/sbin:/sbin; ip link set lo up && mount -t tmpfs -o mode=1777 tmpfs /tmp'
    enter+=' && { [ ! -d /var/lib/xkb ] || mount -t tmpfs tmpfs /var/lib/xkb; }'
    if "${namespace[@]}" sh -c "$enter" 2> /dev/null; then
        echo "== the run has PID, mount and network namespaces of its own, with a private /tmp and loopback" >&2
        exec env FEROLUX_TEST_NAMESPACE=entered "${namespace[@]}" bash -c "$enter"' && exec bash "$0" "$@"' \
            "$self" "$@"
    fi
    echo "== the run cannot enter namespaces of its own here (not root, and no user namespaces): it shares /tmp," \
        "the process list and the loopback ports with whatever else runs on this machine" >&2
    export FEROLUX_TEST_NAMESPACE=none
fi

build=${1:-$here/build}
sanitize=${FEROLUX_SANITIZE_PASS:-1}
fuzz=${FEROLUX_FUZZ_PASS:-1}
lane=${FEROLUX_WINDOWS_LANE:-1}
lane_option=ON
[ "$lane" = 1 ] || lane_option=OFF

# Every process of the run carries this tag in its environment; those still running at the end are named.
export FEROLUX_TEST_RUN="run-$$-$RANDOM$RANDOM"
run_start=$(date +%s)
phase_name=""
phase_start=$run_start
phases=()
phase() {
    local now
    now=$(date +%s)
    [ -n "$phase_name" ] && phases+=("$phase_name: $((now - phase_start)) s")
    phase_name=$1
    phase_start=$now
    [ -n "$1" ] && echo "== $1" >&2
    return 0
}
leftovers() {
    local dir pid
    for dir in /proc/[0-9]*; do
        pid=${dir#/proc/}
        [ "$pid" = $$ ] || [ "$pid" = "$BASHPID" ] && continue
        grep -qszxF "FEROLUX_TEST_RUN=$FEROLUX_TEST_RUN" "$dir/environ" 2> /dev/null \
            && echo "$pid $(tr '\0' ' ' < "$dir/cmdline" 2> /dev/null)"
    done
    return 0
}

state=""
finish() {
    local status=$? left
    phase ""
    if [ -n "$state" ]; then
        bash "$here/tools/testdb.sh" stop "$state" || true
        rm -rf "$state"
    fi
    echo "== phases: $(IFS=';'; echo "${phases[*]}" | sed 's/;/; /g'); in all $(($(date +%s) - run_start)) s" >&2
    left=$(leftovers)
    if [ -n "$left" ]; then
        echo "== processes of the run that outlived it:" >&2
        echo "$left" | sed 's/^/   /' >&2
        status=1
    fi
    exit $status
}
trap finish EXIT

phase "format check"
# Nothing left to format: the check fails on any tracked C or C++ file that .clang-format would change.
bash "$here/tools/check-format.sh"

phase "build"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFEROLUX_WERROR=${FEROLUX_WERROR:-ON} \
    -DFEROLUX_WINDOWS_LANE=$lane_option
cmake --build "$build" --parallel "$(nproc)"

state=$(mktemp -d "${TMPDIR:-/tmp}/testdb.XXXXXX")
bash "$here/tools/testdb.sh" start "$state"
# shellcheck disable=SC1091
source "$state/env"

phase "the suite"
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 600 --no-tests=error \
    -LE 'windows|soak|benchmark')
# The Windows lane: cross build, zip and installer, then the installed program and the Windows-built tests under
# Wine in a Wine prefix of the run's own.
if [ "$lane" = 1 ]; then
    phase "the Windows lane"
    (cd "$build" && ctest --output-on-failure --timeout 900 --no-tests=error -L windows)
else
    echo "== the Windows lane is left out (FEROLUX_WINDOWS_LANE=0)" >&2
fi
# The benchmarks print figures and assert nothing of time: one at a time, with the machine to themselves, after the
# end-to-end tests, and with their output shown (--verbose), since the figures are what they are for.
phase "the benchmarks"
(cd "$build" && ctest --verbose --timeout 1800 --no-tests=error -L benchmark -LE 'windows|soak')

if [ "$sanitize" = 1 ]; then
    phase "the sanitizer build"
    sanitized=$build-sanitize
    cmake -S "$here" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFEROLUX_SANITIZE=ON \
        -DFEROLUX_WERROR=${FEROLUX_WERROR:-ON}
    cmake --build "$sanitized" --parallel "$(nproc)"
    phase "the suite built with AddressSanitizer and UndefinedBehaviorSanitizer"
    # Qt keeps some allocations until exit on purpose, so leak reports would be noise; any other finding ends
    # the test with a failure.
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    (cd "$sanitized" && ctest --output-on-failure --parallel "$(nproc)" --timeout 600 --no-tests=error \
        -LE 'benchmark|windows|soak')
fi

if [ "$fuzz" = 1 ]; then
    phase "the parsers of outside input under libFuzzer"
    bash "$here/tools/run-fuzz.sh" "$build-fuzz"
fi
