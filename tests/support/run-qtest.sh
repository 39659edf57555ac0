#!/bin/bash
# Runs one Qt Test executable and passes only when it exited with 0 and printed its totals with no failure.
# The program under test may end its process at once with status 0 (a refused second copy, say); a test
# executable that ends that way never reaches its totals line, and must not count as passed.
#
# Nothing the test started outlives it: every process started under this runner carries its tag in the
# environment (FEROLUX_TEST_TAG), and once the test has ended, however it ended, those still running (a Wine
# server, a time-stamp server, an X server whose test was killed) are named and ended. The test is ended by
# this runner, with SIGTERM (QtTest then names the function it was in), 20 s before CTest's own limit
# (FEROLUX_TEST_LIMIT, seconds), so the sweep runs also then.
set -u
output=$(mktemp)
tag="$(basename "$1")-$$-$RANDOM$RANDOM" # given to the test only, not to this runner's own commands

# Processes whose environment holds the tag (its entries end with NUL bytes).
tagged() {
    grep -lszxF "FEROLUX_TEST_TAG=$tag" /proc/[0-9]*/environ 2> /dev/null | sed -n 's|^/proc/\([0-9]*\)/environ$|\1|p'
}
sweep() {
    local left pid
    # What is on its way out (a Wine server after its last client) gets a moment to go by itself.
    for _ in $(seq 1 20); do
        left=$(tagged)
        [ -z "$left" ] && break
        sleep 0.25
    done
    [ -z "$left" ] && return
    for pid in $left; do
        echo "run-qtest: $(basename "$1") left process $pid running: $(tr '\0' ' ' < /proc/$pid/cmdline 2> /dev/null)" >&2
    done
    kill -TERM $left 2> /dev/null
    sleep 1
    left=$(tagged)
    [ -n "$left" ] && kill -KILL $left 2> /dev/null
}
trap 'rm -f "$output"' EXIT

# The output goes to a file, shown once the test has ended: a process left behind that holds a pipe open would
# keep the runner waiting before its sweep.
limit=${FEROLUX_TEST_LIMIT:-0}
if [ "$limit" -gt 40 ]; then
    FEROLUX_TEST_TAG=$tag timeout --signal=TERM --kill-after=10 $((limit - 20)) "$@" > "$output" 2>&1
else
    FEROLUX_TEST_TAG=$tag "$@" > "$output" 2>&1
fi
status=$?
sweep "$1"
cat "$output"
if [ "$status" -eq 124 ] && [ "$limit" -gt 40 ]; then
    echo "run-qtest: $1 ran out of its $((limit - 20)) s and was ended" >&2
fi
if [ "$status" -ne 0 ]; then
    exit "$status"
fi
if ! grep -Eq '^Totals: [0-9]+ passed, 0 failed' "$output"; then
    echo "run-qtest: $1 ended without its totals line: it was cut short" >&2
    exit 1
fi
