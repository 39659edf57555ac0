#!/bin/bash
# The whole test run: installs the dependencies, builds, starts a private MariaDB server for the tests,
# runs every test with CTest and stops the server again, also when tests fail.
# Usage: tools/run-tests.sh [build directory, default build]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}

bash "$here/tools/deps.sh"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFEROLUX_WERROR=${FEROLUX_WERROR:-ON}
cmake --build "$build" --parallel "$(nproc)"

state=$(mktemp -d "${TMPDIR:-/tmp}/testdb.XXXXXX")
cleanup() { bash "$here/tools/testdb.sh" stop "$state" || true; rm -rf "$state"; }
trap cleanup EXIT
bash "$here/tools/testdb.sh" start "$state"
# shellcheck disable=SC1091
source "$state/env"

cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
