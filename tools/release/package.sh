#!/bin/bash
# Builds the Windows release: the portable zip, the per-user NSIS installer and the self-update archive. The zip
# and the installer hold one folder's content: Ferolux.exe, the runtime, Qt and OpenSSL DLLs, the Qt plugins the
# program loads (platform, style, JPEG and icon image formats, the MySQL driver), libmariadb, 7za.exe and
# installed\ (the files for the data root). Before packing, every DLL that a packaged binary imports must be
# packaged too or come with Windows.
# Usage: package.sh EXE VERSION PRODUCT_VERSION WIN64_ROOT SOURCE_ROOT OUT_DIR [VENDOR_INI]
#            [FEROLUX_SIGN_PKCS12=FILE] [FEROLUX_SIGN_PASSWORD_FILE=FILE] [FEROLUX_SIGN_TIMESTAMP_URL=URL]
# Writes OUT_DIR/Ferolux-VERSION/ (the folder), Ferolux-VERSION.zip, Ferolux-VERSION-setup.exe and
# updateVERSION.zip (the version without its dot) with its file list updateVERSION.zip.files, which
# release-signer then signs together.
# VENDOR_INI, a vendor's ferolux.ini with its database login and keys, goes into the zip and the installer: the
# installer writes it as C:\Ferolux\ferolux.ini where there is none, and the zip holds it beside Ferolux.exe,
# which copies it there at its first start. Without it both carry the template. Its values are never printed.
# With FEROLUX_SIGN_PKCS12, Ferolux.exe, the uninstaller and the installer are signed with Authenticode
# (tools/release/sign.sh), the password read from FEROLUX_SIGN_PASSWORD_FILE or else from the environment
# variable FEROLUX_SIGN_PASSWORD, which is put into a private file for the signer and taken out of the
# environment at once: no other program this runs (7-Zip, makensis, objdump, ...) gets it.
set -euo pipefail
exe=$1 version=$2 product=$3 win64=$4 src=$5 out=$6 vendor=${7:-}
unset FEROLUX_SIGN_PKCS12 FEROLUX_SIGN_PASSWORD_FILE FEROLUX_SIGN_TIMESTAMP_URL FEROLUX_SIGN_URL
for option in "${@:8}"; do
    case $option in
    FEROLUX_SIGN_PKCS12=* | FEROLUX_SIGN_PASSWORD_FILE=* | FEROLUX_SIGN_TIMESTAMP_URL=*) export "${option?}" ;;
    *) echo "package: unknown option ${option%%=*}" >&2; exit 1 ;;
    esac
done
# The vendor's secrets end up in the outputs: none of them may be readable by other users of the build machine.
umask 077
# What this leaves behind only while it runs.
transient=()
trap 'rm -rf -- "${transient[@]}"' EXIT
if [ -n "${FEROLUX_SIGN_PASSWORD+set}" ]; then
    if [ -n "${FEROLUX_SIGN_PKCS12:-}" ] && [ -z "${FEROLUX_SIGN_PASSWORD_FILE:-}" ]; then
        secret=$(mktemp -d "${TMPDIR:-/tmp}/ferolux-package.XXXXXX")
        transient+=("$secret")
        printf '%s\n' "$FEROLUX_SIGN_PASSWORD" >"$secret/password"
        export FEROLUX_SIGN_PASSWORD_FILE=$secret/password
    fi
    unset FEROLUX_SIGN_PASSWORD
fi
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
name=Ferolux-$version
stage=$out/$name
update=update${version//./}.zip
qt=$win64/qt5

# The vendor's file first, checked against the keys and ranges the program applies (the configure step has
# checked it once already): a file the program would refuse for a missing key or a value out of range is refused
# before anything is packed. Only the trader's machine can show whether a caFile it names exists there.
ini=
if [ -n "$vendor" ]; then
    ini=$out/vendor.ini
    transient+=("$ini")
    bash "$here/vendor-ini.sh" "$vendor" "$ini"
fi
# The certificate too: one that cannot sign is refused before anything is packed.
signer=
if [ -n "${FEROLUX_SIGN_PKCS12:-}" ]; then
    signer=$here/sign.sh
    bash "$signer" check
    # The vendor's site as the signature's URL.
    site=$([ -z "$ini" ] || sed 's/\r$//' "$ini" | awk '
        /^[[:space:]]*\[/ { section = $0; gsub(/[][[:space:]]/, "", section); next }
        section == "services" && $0 ~ /^[[:space:]]*vendorSite[[:space:]]*=/ {
            v = substr($0, index($0, "=") + 1); gsub(/^[[:space:]]+|[[:space:]]+$/, "", v); site = v
        }
        END { print site }')
    [ -z "$site" ] || { [[ $site == http*://* ]] && export FEROLUX_SIGN_URL=$site || export FEROLUX_SIGN_URL=https://$site; }
else
    echo "package: unsigned (no FEROLUX_SIGN_PKCS12 given)"
fi

rm -rf "$stage" "$out/$name.zip" "$out/$name-setup.exe" "$out/${update:?}" "$out/$update.files"
mkdir -p "$stage"
cp "$exe" "$stage/Ferolux.exe"
[ -z "$signer" ] || bash "$signer" file "$stage/Ferolux.exe"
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
# What the program folder is, and where the log is, for a trader who unpacks the zip.
sed 's/\r*$/\r/' "$here/README.txt" >"$stage/README.txt"
ini=${ini:-$template}

# The uninstaller deletes the packaged files and the folders they were in, deepest first, and then the whole
# program folder with whatever a self-update unpacked there (ferolux.nsi).
list=$out/uninstall-files.nsh
(
    cd "$stage"
    find . -type f | sed 's|^\./||; s|/|\\|g; s|.*|    Delete "$INSTDIR\\&"|'
    find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|    RMDir "$INSTDIR\\&"|'
) >"$list"

# makensis signs the uninstaller before it packs it, and the installer once written, each through sign.sh.
signing=()
[ -z "$signer" ] || signing=(-DSIGNER="$signer")
makensis -V2 -NOCD -DVERSION="$version" -DPRODUCT_VERSION="$product" -DSTAGE="$stage" -DINI="$ini" \
    -DICON="$src/resources/windows/ferolux.ico" -DUNINSTALL_LIST="$list" -DOUTFILE="$out/$name-setup.exe" \
    "${signing[@]}" "$here/ferolux.nsi"

# The self-update archive: the program folder (with the signed Ferolux.exe) under update\, which
# FeroluxUpdator.bat moves into place once the running program has ended. No ferolux.ini goes into it.
updating=$out/update-content
rm -rf "$updating"
mkdir -p "$updating"
cp -r "$stage" "$updating/update"
rm -rf "$updating/update/installed" "$updating/update/ferolux.ini.template" "$updating/update/README.txt"
sed 's/\r*$/\r/' "$src/resources/update/FeroluxUpdator.bat" >"$updating/FeroluxUpdator.bat"
(cd "$updating" && 7za a -tzip -mx=5 "$out/$update" FeroluxUpdator.bat update >/dev/null)
# The list of every file the archive holds, with its size and SHA-256, which release-signer signs with the
# archive: the program checks what it unpacked against it before anything of the installed program is replaced.
(
    cd "$updating"
    find . -type f -print0 | LC_ALL=C sort -z | while IFS= read -r -d '' file; do
        file=${file#./}
        printf '%s %s %s\n' "$(stat -c %s -- "$file")" "$(sha256sum <"$file" | cut -d' ' -f1)" "$file"
    done
) >"$out/$update.files"
rm -rf "$updating"

# The zip after the installer, so that the program folder the installer lays out never holds the vendor's file.
[ -z "$vendor" ] || cp "$ini" "$stage/ferolux.ini"
(cd "$out" && 7za a -tzip -mx=5 "$name.zip" "$name" >/dev/null)
echo "package: $out/$name.zip, $out/$name-setup.exe, $out/$update and its file list $out/$update.files"
