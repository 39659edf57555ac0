#!/bin/bash
# Compiles every source of the Windows platform layer to an object with mingw-w64 against the win64 Qt headers.
# The Qt headers are unpacked once into the cache folder and reused by later runs.
# Usage: compile-win.sh COMPILER TOOLCHAIN_TARBALL CACHE_DIR SOURCE_ROOT
set -euo pipefail
cxx=$1 tarball=$2 cache=$3 src=$4

if [ ! -f "$cache/unpacked.stamp" ] || [ "$tarball" -nt "$cache/unpacked.stamp" ]; then
    rm -rf "$cache/win64"
    mkdir -p "$cache"
    tar -xJf "$tarball" -C "$cache" win64/qt5/include
    touch "$cache/unpacked.stamp"
fi
qt=$cache/win64/qt5/include
# Qt's headers come in as system headers, so that their own warnings (dllimport redeclarations under
# mingw) do not count; warnings in our sources fail the build, as they do on Linux.
flags=(-std=c++17 -DUNICODE -D_UNICODE -DQT_NO_CAST_TO_ASCII -DQT_USE_QSTRINGBUILDER
    -DQT_NO_NARROWING_CONVERSIONS_IN_CONNECT -Wall -Wextra -Werror -I"$src"
    -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtGui" -isystem "$qt/QtWidgets" -isystem "$qt/QtSql"
    -isystem "$qt/QtNetwork")
mkdir -p "$cache/obj"
status=0
shopt -s nullglob
sources=("$src"/platform/win/*.cpp)
[ ${#sources[@]} -gt 0 ] || { echo "no Windows sources under $src/platform/win" >&2; exit 1; }
for f in "${sources[@]}"; do
    obj=$cache/obj/$(basename "${f%.cpp}").o
    if "$cxx" "${flags[@]}" -c "$f" -o "$obj"; then
        echo "compiled $(basename "$f")"
    else
        echo "FAILED $(basename "$f")" >&2
        status=1
    fi
done
exit $status
