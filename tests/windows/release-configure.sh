#!/bin/bash
# A vendor's Windows build refuses, at the configure step and before anything is built, a ferolux.ini that the
# program would refuse (naming the key, never a value), a certificate whose password is wrong (naming the reason,
# never the password) and one exported without its CA's chain; with the mended file and the right password it
# configures, signed.
# Usage: release-configure.sh CMAKE WIN64_DIR SOURCE_ROOT WORK_DIR
set -euo pipefail
cmake=$1 win64=$2 src=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
bash "$here/test-ca.sh" "$work/ca"
secret=configure-s3cr3t
printf '[database]\nhost = db.example\nname = accounts\nuser = reader\npassword = %s\n[services]\nprobeHost = p\nbackfillFileServer = f\n' \
    "$secret" >"$work/vendor.ini"
printf 'not the password\n' >"$work/wrong"
configure() {
    rm -rf "$work/build"
    "$cmake" -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$win64/toolchain-mingw-w64-x86_64.cmake" -DFEROLUX_TESTING=OFF -DFEROLUX_TOOLS=OFF \
        -DFEROLUX_VENDOR_INI="$work/vendor.ini" -DFEROLUX_SIGN_PKCS12="$work/ca/codesign.p12" "$@" \
        >"$work/configure.log" 2>&1
}
fail() { cat "$work/configure.log"; echo "release-configure: $1" >&2; exit 1; }
secretsShown() { grep -qF -e "$secret" -e "$(cat "$work/ca/password")" "$work/configure.log"; }

! configure -DFEROLUX_SIGN_PASSWORD_FILE="$work/ca/password" || fail "a vendor file without vendorSite configured"
grep -qF "lacks a valid value for: services/vendorSite." "$work/configure.log" || fail "the refusal names no key"
! secretsShown || fail "the refusal shows a secret"
[ ! -f "$work/build/build.ninja" ] || fail "a build was set up for a refused file"

printf 'vendorSite = www.example.com\n' >>"$work/vendor.ini"
! configure -DFEROLUX_SIGN_PASSWORD_FILE="$work/wrong" || fail "a wrong password configured"
grep -qF "the password does not open $work/ca/codesign.p12" "$work/configure.log" || fail "the refusal names no reason"
! secretsShown || fail "the refusal shows a secret"
[ ! -f "$work/build/build.ninja" ] || fail "a build was set up for a wrong password"

# The same certificate exported without its CA: no signature made with it would verify.
openssl pkcs12 -export -inkey "$work/ca/codesign.key" -in "$work/ca/codesign.pem" -out "$work/nochain.p12" \
    -passout "file:$work/ca/password" 2>/dev/null
! configure -DFEROLUX_SIGN_PASSWORD_FILE="$work/ca/password" -DFEROLUX_SIGN_PKCS12="$work/nochain.p12" ||
    fail "a certificate without its chain configured"
grep -qF "$work/nochain.p12 does not carry the chain of its certificate" "$work/configure.log" ||
    fail "the refusal of a certificate without its chain names no reason"
! secretsShown || fail "the refusal shows a secret"
[ ! -f "$work/build/build.ninja" ] || fail "a build was set up for a certificate without its chain"

configure -DFEROLUX_SIGN_PASSWORD_FILE="$work/ca/password" || fail "the mended vendor file or the password was refused"
grep -qF "Release signing: with CN = Example Markets codesign" "$work/configure.log" || fail "the release is not signed"
! secretsShown || fail "the configure shows a secret"
rm -rf "$work"
echo "release-configure: refused at the configure step with their reasons; the mended file configures, signed"
