#!/bin/bash
# Runs one Qt Test executable and passes only when it exited with 0 and printed its totals with no failure.
# The program under test may end its process at once with status 0 (a refused second copy, say); a test
# executable that ends that way never reaches its totals line, and must not count as passed.
set -u
output=$(mktemp)
trap 'rm -f "$output"' EXIT
"$@" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ]; then
    exit "$status"
fi
if ! grep -Eq '^Totals: [0-9]+ passed, 0 failed' "$output"; then
    echo "run-qtest: $1 ended without its totals line: it was cut short" >&2
    exit 1
fi
