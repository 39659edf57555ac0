#!/bin/bash
# Cross-builds the whole program for Windows with the win64 mingw-w64 toolchain, with the executables that the
# Wine lane runs (tests/windows/wine) and the release (zip and installer), and checks the executable:
# a 64-bit Windows GUI program that imports the Qt, COM and libcrypto DLLs, and nothing that neither the
# toolchain nor Windows itself provides. The toolchain is unpacked once into the cache folder and the build
# there is incremental; a newer toolchain tarball starts both afresh.
# Usage: cross-build.sh CMAKE TOOLCHAIN_TARBALL CACHE_DIR SOURCE_ROOT
set -euo pipefail
cmake=$1 tarball=$2 cache=$3 src=$4
objdump=x86_64-w64-mingw32-objdump
command -v "$objdump" >/dev/null || { echo "missing $objdump" >&2; exit 1; }

# A cache without the toolchain file (a partial or older unpacking) is unpacked again.
if [ ! -f "$cache/unpacked.stamp" ] || [ "$tarball" -nt "$cache/unpacked.stamp" ] ||
    [ ! -f "$cache/win64/toolchain-mingw-w64-x86_64.cmake" ]; then
    rm -rf "$cache/win64" "$cache/build"
    mkdir -p "$cache"
    tar -xJf "$tarball" -C "$cache"
    touch "$cache/unpacked.stamp"
fi
win64=$cache/win64
build=$cache/build
# A build folder made from another source tree cannot be reused.
if [ -f "$build/CMakeCache.txt" ] &&
    ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$src" "$build/CMakeCache.txt"; then
    rm -rf "$build"
fi

# Tests and tools are Linux-side (they need cpp-httplib, libzip and X11, which the toolchain lacks).
"$cmake" -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$win64/toolchain-mingw-w64-x86_64.cmake" \
    -DFEROLUX_TESTING=OFF -DFEROLUX_TOOLS=OFF -DFEROLUX_WINDOWS_TESTS=ON -DFEROLUX_WERROR=ON >"$cache/configure.log" 2>&1 ||
    { cat "$cache/configure.log" >&2; echo "configure FAILED" >&2; exit 1; }
"$cmake" --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
"$cmake" --build "$build" --target release

exe=$build/Ferolux.exe
[ -f "$exe" ] || { echo "no Ferolux.exe in $build" >&2; exit 1; }
headers=$("$objdump" -p "$exe")
status=0
# Optional header magic 0x20b is PE32+; subsystem 2 is the Windows GUI one (no console window).
grep -Eq '^Magic[[:space:]]+020b' <<<"$headers" || { echo "Ferolux.exe is not PE32+" >&2; status=1; }
grep -Eq '^Subsystem[[:space:]]+0*2[[:space:]]' <<<"$headers" || { echo "Ferolux.exe is not a GUI program" >&2; status=1; }

# Icon, version resource and manifest: the resource types 3 and 14 (icon, icon group), 16 (version) and 24
# (manifest), and the project's version among the version resource's (UTF-16) strings.
types=$(sed -n '/The .rsrc Resource Directory section/,/^$/s/^[0-9a-f]*   Entry: ID: 0x0000\([0-9a-f]*\),.*/\1/p' \
    <<<"$headers")
for type in 03 0e 10 18; do
    grep -qx "$type" <<<"$types" || { echo "Ferolux.exe lacks resources of type 0x$type" >&2; status=1; }
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
# The resource's ProductVersion string, read whole (grep -q would cut the pipe, which pipefail counts).
strings -e l "$exe" | grep -A1 -xF ProductVersion | grep -xF "$version" >/dev/null ||
    { echo "Ferolux.exe carries no version $version" >&2; status=1; }

mapfile -t dlls < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
echo "Ferolux.exe imports: ${dlls[*]}"
lower=$(printf '%s\n' "${dlls[@]}" | tr '[:upper:]' '[:lower:]')
for need in qt5core.dll qt5gui.dll qt5widgets.dll qt5sql.dll qt5network.dll ole32.dll oleaut32.dll user32.dll \
    libcrypto-3-x64.dll; do
    grep -qx "$need" <<<"$lower" || { echo "Ferolux.exe does not import $need" >&2; status=1; }
done
# Every import must be shippable: a DLL of the toolchain folder, or a Windows DLL (mingw has its import library).
for dll in "${dlls[@]}"; do
    name=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
    if [ -n "$(find "$win64" -iname "$dll" -print -quit)" ]; then
        continue
    fi
    if [ -f "/usr/x86_64-w64-mingw32/lib/lib${name%.dll}.a" ]; then
        continue
    fi
    echo "Ferolux.exe imports $dll, which neither the toolchain nor Windows provides" >&2
    status=1
done
exit $status
