#!/bin/bash
# A vendor's Windows build refuses a ferolux.ini that the program would refuse at the configure step, before
# anything is built, naming the key and never a value; the mended file configures.
# Usage: vendor-configure.sh CMAKE WIN64_DIR SOURCE_ROOT WORK_DIR
set -euo pipefail
cmake=$1 win64=$2 src=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
secret=configure-s3cr3t
printf '[database]\nhost = db.example\nname = accounts\nuser = reader\npassword = %s\n[services]\nprobeHost = p\nbackfillFileServer = f\n' \
    "$secret" >"$work/vendor.ini"
configure() {
    "$cmake" -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$win64/toolchain-mingw-w64-x86_64.cmake" -DFEROLUX_TESTING=OFF -DFEROLUX_TOOLS=OFF \
        -DFEROLUX_VENDOR_INI="$work/vendor.ini" >"$work/configure.log" 2>&1
}
fail() { cat "$work/configure.log"; echo "vendor-configure: $1" >&2; exit 1; }

! configure || fail "a vendor file without vendorSite configured"
grep -qF "lacks a valid value for: services/vendorSite." "$work/configure.log" || fail "the refusal names no key"
! grep -qF "$secret" "$work/configure.log" || fail "the refusal shows the password"
[ ! -f "$work/build/build.ninja" ] || fail "a build was set up for a refused file"

printf 'vendorSite = www.example.com\n' >>"$work/vendor.ini"
configure || fail "the mended vendor file was refused"
! grep -qF "$secret" "$work/configure.log" || fail "the configure shows the password"
rm -rf "$work"
echo "vendor-configure: refused at the configure step, naming the key; the mended file configures"
