#!/bin/bash
# Checks a vendor's ferolux.ini against the list of keys the program applies (app/inikeys.def): every required
# text given, every number a plain decimal within its range, every choice one of its words, every key of its
# length. What only the trader's machine can show (that database/caFile exists there) is left to the program.
# Refuses the file naming only the keys, never a value. With OUT, also writes the file as the installer and the
# zip carry it: UTF-8 without a byte-order mark and with CRLF line ends, whatever Notepad saved it as.
# Usage: vendor-ini.sh VENDOR_INI [OUT]
set -euo pipefail
vendor=$1 out=${2:-}
keys=$(cd "$(dirname "$0")/../.." && pwd)/app/inikeys.def
[ -f "$vendor" ] && [ -r "$vendor" ] || { echo "the vendor file $vendor cannot be read" >&2; exit 1; }

# The encodings the program reads: UTF-8 with or without a mark, UTF-16 with a mark, or without one when the
# zero byte beside the first (ASCII) character shows it.
head=$(head -c4 "$vendor" | od -An -tx1 | tr -d ' \n')
case $head in
fffe0000* | 0000feff*) echo "the vendor file $vendor is saved as UTF-32; save it as UTF-8" >&2; exit 1 ;;
fffe*) from=UTF-16 ;;
feff*) from=UTF-16 ;;
??00*) from=UTF-16LE ;;
00??*) from=UTF-16BE ;;
*) from= ;;
esac
text=$(mktemp)
trap 'rm -f "$text"' EXIT
if [ -n "$from" ]; then
    iconv -f "$from" -t UTF-8 "$vendor" >"$text" ||
        { echo "the vendor file $vendor is not readable as $from" >&2; exit 1; }
else
    cat "$vendor" >"$text"
fi
sed -i '1s/^\xEF\xBB\xBF//; s/\r*$//' "$text"

lacking=$(awk '
    function trim(s) { gsub(/^[[:space:]]+|[[:space:]]+$/, "", s); return s }
    function unquote(s) { return length(s) >= 2 && s ~ /^".*"$/ ? substr(s, 2, length(s) - 2) : s }
    # A decimal number as the program reads it, within [least, most]; all of them lie below 10^15.
    function inRange(v, least, most) {
        if (v !~ /^[+-]?[0-9]+$/) return 0
        digits = v; sub(/^[+-]?0*/, "", digits)
        if (length(digits) > 15) return 0
        return v + 0 >= least + 0 && v + 0 <= most + 0
    }
    function base64Bytes(v,    body) {
        body = v; sub(/=*$/, "", body)
        if (body !~ /^[A-Za-z0-9+\/]*$/ || length(v) - length(body) > 2 || length(body) % 4 == 1) return -1
        if (length(v) != length(body) && length(v) % 4 != 0) return -1
        return int(length(body) * 3 / 4)
    }
    # The list, as the program compiles it: FEROLUX_INI_<KIND>(name, "section/key", ...)
    FNR == NR {
        if ($0 !~ /^FEROLUX_INI_[A-Z0-9]+\(/) next
        kind = $0; sub(/^FEROLUX_INI_/, "", kind); sub(/\(.*/, "", kind)
        entry = $0; sub(/^[^(]*\(/, "", entry); sub(/\)[[:space:]]*$/, "", entry); gsub(/"/, "", entry)
        n = split(entry, part, /,[[:space:]]*/)
        key = part[2]; order[++count] = key; kindOf[key] = kind
        a[key] = part[3]; b[key] = part[4]; c[key] = part[5]
        next
    }
    # The vendor file, read as the program reads it: the last value of a key counts.
    /^[[:space:]]*[;#]/ { next }
    /^[[:space:]]*\[.*\][[:space:]]*$/ { section = trim($0); section = trim(substr(section, 2, length(section) - 2)); next }
    index($0, "=") > 1 {
        name = trim(substr($0, 1, index($0, "=") - 1))
        if (name == "") next
        value[section "/" name] = unquote(trim(substr($0, index($0, "=") + 1)))
    }
    END {
        for (i = 1; i <= count; ++i) {
            key = order[i]; kind = kindOf[key]
            # Trimmed again after the quotes came off, except a secret, which is taken as it stands.
            v = kind == "SECRET" ? value[key] : trim(value[key])
            if (kind == "TEXT" || kind == "SECRET") {
                if (a[key] == 1 && v == "") out = out sep key
            } else if (kind == "NUMBER") {
                if (v != "" && !inRange(v, b[key], c[key]))
                    out = out sep key " (not a number from " b[key] " to " c[key] ")"
            } else if (kind == "CHOICE") {
                nw = split(a[key], word, "|"); found = v == ""
                for (w = 1; w <= nw; ++w) if (tolower(v) == word[w]) found = 1
                if (!found) { words = a[key]; gsub(/\|/, " or ", words); out = out sep key " (" words ")" }
            } else if (kind == "BASE64") {
                if (v != "" && base64Bytes(v) != a[key]) out = out sep key " (not " a[key] " bytes in base64)"
            } else {
                out = out sep key " (the list has no kind " kind ")"
            }
            if (out != "") sep = ", "
        }
        print out
    }' "$keys" "$text")
[ -z "$lacking" ] || { echo "the vendor file $vendor lacks a valid value for: $lacking." >&2; exit 1; }
if [ -n "$out" ]; then
    sed 's/$/\r/' "$text" >"$out"
fi
