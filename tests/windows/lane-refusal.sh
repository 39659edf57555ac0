#!/bin/bash
# The Windows lane must not pass without running: a configure whose toolchain tarball is not there registers
# a lane test that fails naming the tarball, and `ctest -L windows --no-tests=error` fails with it.
# Usage: lane-refusal.sh CMAKE CTEST SOURCE_ROOT WORK_DIR
set -euo pipefail
cmake=$1 ctest=$2 src=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
absent=$work/taken-away/win64.tar.xz
"$cmake" -S "$src" -B "$work/build" -G Ninja -DFEROLUX_WIN64_TARBALL="$absent" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; echo "lane-refusal: the configure failed" >&2; exit 1; }
status=0
(cd "$work/build" && "$ctest" -L windows --no-tests=error --output-on-failure) >"$work/ctest.log" 2>&1 || status=$?
cat "$work/ctest.log"
[ "$status" != 0 ] || { echo "lane-refusal: the lane passed without its toolchain" >&2; exit 1; }
grep -qF "missing the win64 toolchain tarball $absent" "$work/ctest.log" ||
    { echo "lane-refusal: the failure does not name the tarball" >&2; exit 1; }
if grep -q "tst_winbuild" "$work/ctest.log"; then
    echo "lane-refusal: the cross build was registered without its toolchain" >&2
    exit 1
fi
rm -rf "$work"
echo "lane-refusal: the lane without its toolchain fails, naming it"
