#!/bin/bash
# Installs what building, running and testing Ferolux needs on Debian 12, with apt-get.
# Does nothing when everything is there already. Needs root (or sudo) only when something is missing.
set -euo pipefail
packages=(
    cmake ninja-build g++ pkg-config python3 clang-format git iproute2 util-linux
    qtbase5-dev qtbase5-dev-tools libqt5sql5-mysql libqt5sql5-sqlite
    libssl-dev libcpp-httplib-dev libbenchmark-dev libsqlite3-dev
    mariadb-server mariadb-client p7zip-full zip openssl libzip-dev imagemagick
    xvfb xauth xdotool xclip x11-utils fonts-dejavu-core libx11-dev
    g++-mingw-w64-x86-64-posix xz-utils wine wine64 nsis osslsigncode
    clang libclang-rt-14-dev
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
echo "installing: ${missing[*]}" >&2
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
