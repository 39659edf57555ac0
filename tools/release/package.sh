#!/bin/bash
# Builds the Windows release: the portable zip and the per-user NSIS installer. Both hold one folder's content:
# Ferolux.exe, the runtime, Qt and OpenSSL DLLs, the Qt plugins the program loads (platform, style, JPEG and
# icon image formats, the MySQL driver), libmariadb, 7za.exe and installed\ (the files for the data root).
# Before packing, every DLL that a packaged binary imports must be packaged too or come with Windows.
# Usage: package.sh EXE VERSION PRODUCT_VERSION WIN64_ROOT SOURCE_ROOT OUT_DIR [VENDOR_INI]
# Writes OUT_DIR/Ferolux-VERSION/ (the folder), Ferolux-VERSION.zip and Ferolux-VERSION-setup.exe.
# VENDOR_INI, a vendor's ferolux.ini with its database login and keys, goes into both: the installer writes it
# as C:\Ferolux\ferolux.ini where there is none, and the zip holds it beside Ferolux.exe, which copies it there at
# its first start. Without it both carry the template. Its values are never printed.
set -euo pipefail
exe=$1 version=$2 product=$3 win64=$4 src=$5 out=$6 vendor=${7:-}
# The vendor's secrets end up in the outputs: none of them may be readable by other users of the build machine.
umask 077
here=$(cd "$(dirname "$0")" && pwd)
name=Ferolux-$version
stage=$out/$name
qt=$win64/qt5
rm -rf "$stage" "$out/$name.zip" "$out/$name-setup.exe"
mkdir -p "$stage"

# The vendor's file first, checked against the keys and ranges the program applies (the configure step has
# checked it once already): a file the program would refuse for a missing key or a value out of range is refused
# before anything is packed. Only the trader's machine can show whether a caFile it names exists there.
ini=
if [ -n "$vendor" ]; then
    ini=$out/vendor.ini
    trap 'rm -f "$ini"' EXIT
    bash "$here/vendor-ini.sh" "$vendor" "$ini"
fi

cp "$exe" "$stage/Ferolux.exe"
files=(
    "$win64"/mingw-runtime/{libgcc_s_seh-1,libstdc++-6,libwinpthread-1}.dll
    "$qt"/bin/Qt5{Core,Gui,Widgets,Network,Sql}.dll
    "$win64"/openssl/bin/lib{ssl,crypto}-3-x64.dll
    "$win64"/mariadb-connector-c/bin/libmariadb.dll
    "$win64"/7zip/7za.exe
)
cp "${files[@]}" "$stage/"
# Qt looks for its plugins in these folders beside the executable.
for plugin in platforms/qwindows styles/qwindowsvistastyle imageformats/qjpeg imageformats/qico sqldrivers/qsqlmysql; do
    mkdir -p "$stage/$(dirname "$plugin")"
    cp "$qt/plugins/$plugin.dll" "$stage/$plugin.dll"
done
cp -r "$src/resources/installed" "$stage/installed"

# Every import resolves inside the folder or in Windows (whose DLLs mingw has import libraries for).
status=0
while IFS= read -r -d '' binary; do
    while IFS= read -r dll; do
        lower=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
        [ -n "$(find "$stage" -maxdepth 1 -iname "$dll" -print -quit)" ] && continue
        [ -f "/usr/x86_64-w64-mingw32/lib/lib${lower%.dll}.a" ] && continue
        [[ $lower == api-ms-win-* ]] && continue
        echo "package: ${binary#"$stage"/} imports $dll, which is neither packaged nor part of Windows" >&2
        status=1
    done < <(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p')
done < <(find "$stage" -path "$stage/installed" -prune -o \( -iname '*.dll' -o -iname '*.exe' \) -print0)
[ "$status" = 0 ] || exit 1

# The template as Notepad writes it, with CRLF line ends.
template=$out/ferolux.ini.template
sed 's/\r*$/\r/' "$here/ferolux.ini.template" >"$template"
cp "$template" "$stage/ferolux.ini.template"
ini=${ini:-$template}

# The uninstaller deletes the packaged files and the folders they were in, deepest first, and then the whole
# program folder with whatever a self-update unpacked there (ferolux.nsi).
list=$out/uninstall-files.nsh
(
    cd "$stage"
    find . -type f | sed 's|^\./||; s|/|\\|g; s|.*|    Delete "$INSTDIR\\&"|'
    find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|    RMDir "$INSTDIR\\&"|'
) >"$list"

makensis -V2 -NOCD -DVERSION="$version" -DPRODUCT_VERSION="$product" -DSTAGE="$stage" -DINI="$ini" \
    -DICON="$src/resources/windows/ferolux.ico" -DUNINSTALL_LIST="$list" -DOUTFILE="$out/$name-setup.exe" \
    "$here/ferolux.nsi"

# The zip after the installer, so that the program folder the installer lays out never holds the vendor's file.
[ -z "$vendor" ] || cp "$ini" "$stage/ferolux.ini"
(cd "$out" && 7za a -tzip -mx=5 "$name.zip" "$name" >/dev/null)
echo "package: $out/$name.zip and $out/$name-setup.exe"
