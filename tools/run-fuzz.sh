#!/bin/bash
# Builds the libFuzzer targets of the parsers of outside input with clang (AddressSanitizer and UBSan on) and
# runs each for a short, bounded time from its seed corpus in tests/fuzz/corpus. New inputs go to a temporary
# folder, never into the repository. Any crash, leak-free sanitizer finding or time-out fails the run.
# Usage: tools/run-fuzz.sh [build directory, default build-fuzz]
#   FEROLUX_FUZZ_SECONDS: seconds per target (default 5)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-fuzz}
seconds=${FEROLUX_FUZZ_SECONDS:-5}

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFEROLUX_FUZZ=ON \
    -DFEROLUX_TESTING=OFF -DFEROLUX_TOOLS=OFF -DFEROLUX_WERROR=${FEROLUX_WERROR:-ON} > /dev/null
cmake --build "$build" --parallel "$(nproc)"

work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Qt keeps some allocations until exit on purpose; leaks are not what these runs look for.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The targets' own files go to a folder that the run removes, also when a target dies mid-input.
mkdir -p "$work/tmp"
export TMPDIR="$work/tmp"
failed=0
for corpus in "$here"/tests/fuzz/corpus/*/; do
    name=$(basename "$corpus")
    mkdir -p "$work/$name"
    log="$work/$name.log"
    # -timeout: one input may take at most 10 s; -rss_limit_mb: a run that grows past 2 GiB is a finding.
    if "$build/tests/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
        -artifact_prefix="$work/$name-" -print_final_stats=1 "$work/$name" "$corpus" > "$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
        cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
        echo "fuzz $name: $runs runs in ${seconds}s ($rate/s), $cov, corpus $(ls "$work/$name" | wc -l) new inputs" >&2
    else
        echo "fuzz $name: FAILED; the end of its log:" >&2
        tail -n 40 "$log" >&2
        for artifact in "$work/$name"-*; do
            [ -e "$artifact" ] && { echo "input: $artifact" >&2; base64 -w0 "$artifact" >&2; echo >&2; }
        done
        failed=1
    fi
done
exit $failed
