#!/bin/bash
# Authenticode signing of the release with osslsigncode (SHA-256), with the vendor's code-signing certificate.
#   sign.sh check        refuses a certificate that cannot sign: a password that does not open the PKCS#12 file,
#                        a certificate that has expired or is not yet valid, one not valid for code signing, or a
#                        file without the chain of certificates up to the CA (unless the system trusts that CA)
#   sign.sh file FILE [NAME]  signs FILE and verifies the signature against the certificate's chain; the signed
#                        file is written beside FILE and renamed over it, so FILE is never seen half written;
#                        NAME is the file's name in messages (makensis hands over a temporary file)
# Takes its settings from the environment: FEROLUX_SIGN_PKCS12 (the certificate with its key),
# FEROLUX_SIGN_PASSWORD_FILE (a file holding its password) or else FEROLUX_SIGN_PASSWORD (the password itself),
# FEROLUX_SIGN_TIMESTAMP_URL (an RFC 3161 time-stamp server, optional), FEROLUX_SIGN_URL (the vendor's site,
# optional). The password goes to openssl and osslsigncode through a file only, never on a command line or in
# their environment, and is never printed.
set -euo pipefail
umask 077
p12=${FEROLUX_SIGN_PKCS12:?FEROLUX_SIGN_PKCS12 names no certificate}
work=$(mktemp -d "${TMPDIR:-/tmp}/ferolux-sign.XXXXXX")
beside=
trap 'rm -rf "$work"; [ -z "$beside" ] || rm -f "$beside"' EXIT
refuse() { echo "signing: $*" >&2; exit 1; }

[ -f "$p12" ] && [ -r "$p12" ] || refuse "the certificate file $p12 cannot be read"
if [ -n "${FEROLUX_SIGN_PASSWORD_FILE:-}" ]; then
    [ -f "$FEROLUX_SIGN_PASSWORD_FILE" ] && [ -r "$FEROLUX_SIGN_PASSWORD_FILE" ] ||
        refuse "the password file $FEROLUX_SIGN_PASSWORD_FILE cannot be read"
    password=$FEROLUX_SIGN_PASSWORD_FILE
elif [ -n "${FEROLUX_SIGN_PASSWORD+set}" ]; then
    password=$work/password
    printf '%s\n' "$FEROLUX_SIGN_PASSWORD" >"$password"
else
    refuse "no password for $p12: set FEROLUX_SIGN_PASSWORD_FILE, or FEROLUX_SIGN_PASSWORD in the environment"
fi
# From here on the password is read from its file: no program started below gets it in its environment.
unset FEROLUX_SIGN_PASSWORD

# The signing certificate and the certificates of its chain that the file carries. A PKCS#12 file of older
# tools (RC2, 3DES) needs OpenSSL's legacy provider.
extract() {
    local out=$1
    shift
    openssl pkcs12 -in "$p12" -passin "file:$password" -nokeys "$@" -out "$out" 2>"$work/error" ||
        openssl pkcs12 -legacy -in "$p12" -passin "file:$password" -nokeys "$@" -out "$out" 2>>"$work/error"
}
if ! extract "$work/signer.pem" -clcerts; then
    if grep -qi 'invalid password\|mac verify' "$work/error"; then
        refuse "the password does not open $p12"
    fi
    refuse "$p12 cannot be read as a PKCS#12 file"
fi
openssl x509 -in "$work/signer.pem" -noout >/dev/null 2>&1 || refuse "$p12 holds no certificate"
extract "$work/chain.pem" -cacerts
# Verified against the file's own chain, and against the system's authorities for a chain that ends in one.
[ ! -f /etc/ssl/certs/ca-certificates.crt ] || cat /etc/ssl/certs/ca-certificates.crt >>"$work/chain.pem"

case ${1:-} in
check)
    subject=$(openssl x509 -in "$work/signer.pem" -noout -subject -nameopt oneline | sed 's/^subject=//')
    until=$(openssl x509 -in "$work/signer.pem" -noout -enddate | sed 's/^notAfter=//')
    since=$(openssl x509 -in "$work/signer.pem" -noout -startdate | sed 's/^notBefore=//')
    openssl x509 -in "$work/signer.pem" -noout -checkend 0 >/dev/null ||
        refuse "the certificate in $p12 ($subject) expired on $until"
    [ "$(date -d "$since" +%s)" -le "$(date +%s)" ] ||
        refuse "the certificate in $p12 ($subject) is not valid before $since"
    openssl x509 -in "$work/signer.pem" -noout -ext extendedKeyUsage 2>/dev/null | grep -q 'Code Signing' ||
        refuse "the certificate in $p12 ($subject) is not valid for code signing (its extended key usage lacks it)"
    usage=$(openssl x509 -in "$work/signer.pem" -noout -ext keyUsage 2>/dev/null)
    [ -z "$usage" ] || grep -q 'Digital Signature' <<<"$usage" ||
        refuse "the certificate in $p12 ($subject) is not valid for code signing (its key usage lacks Digital Signature)"
    # The chain up to a root must come with the certificate (or end in one of the system's authorities): the
    # signatures are verified against it after signing, and a trader's Windows needs it too.
    if ! openssl verify -purpose any -CAfile "$work/chain.pem" "$work/signer.pem" >"$work/verify" 2>&1; then
        why=$(sed -n 's/^error [0-9]* at [0-9]* depth lookup: //p' "$work/verify" | head -n 1)
        refuse "$p12 does not carry the chain of its certificate ($subject) up to its CA (${why:-it does not verify});" \
            "export it with the CA certificates, e.g. openssl pkcs12 -export ... -certfile ca-chain.pem"
    fi
    echo "signing: with $subject, valid until $until"
    ;;
file)
    target=${2:?sign.sh file FILE [NAME]}
    shown=${3:-$(basename "$target")}
    options=(-h sha256 -n Ferolux)
    [ -z "${FEROLUX_SIGN_URL:-}" ] || options+=(-i "$FEROLUX_SIGN_URL")
    [ -z "${FEROLUX_SIGN_TIMESTAMP_URL:-}" ] || options+=(-ts "$FEROLUX_SIGN_TIMESTAMP_URL")
    osslsigncode sign -pkcs12 "$p12" -readpass "$password" "${options[@]}" -in "$target" -out "$work/signed" \
        >"$work/log" 2>&1 || { cat "$work/log" >&2; refuse "$shown could not be signed"; }
    osslsigncode verify -CAfile "$work/chain.pem" -TSA-CAfile "$work/chain.pem" -in "$work/signed" \
        >"$work/log" 2>&1 || { cat "$work/log" >&2; refuse "the signature of $shown does not verify"; }
    beside=$(mktemp "$(dirname -- "$target")/.$(basename -- "$target").signing.XXXXXX")
    cp -- "$work/signed" "$beside"
    chmod --reference="$target" -- "$beside"
    mv -f -- "$beside" "$target"
    beside=
    echo "signing: signed and verified $shown"
    ;;
*) refuse "usage: sign.sh check | sign.sh file FILE [NAME]" ;;
esac
