#!/bin/bash
# Makes the lane's test certificates in DIR, never to be used for a release: a test CA (ca.pem), a password
# (password, one line with a blank and shell characters), and PKCS#12 files under that password: codesign.p12
# (a code-signing certificate of the CA), nocodesign.p12 (a TLS server certificate) and expired.p12 (a
# code-signing certificate that expired in 2020), and a time-stamp authority's certificate and key (tsa.pem,
# tsa.key, with ts.cnf for `openssl ts -reply`; tests/windows/tsa.py serves them).
# Usage: test-ca.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
umask 077
printf '%s\n' 'lane pass;$word"1' >password
quiet() { "$@" >/dev/null 2>&1 || { "$@"; exit 1; }; }
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj "/CN=Ferolux Lane Test CA" \
    -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign,cRLSign"
cat >ca.cnf <<'CONF'
[ca]
default_ca = lane
[lane]
dir = .
database = index.txt
new_certs_dir = .
serial = serial
certificate = ca.pem
private_key = ca.key
default_md = sha256
policy = anything
unique_subject = no
[anything]
commonName = supplied
[codesign]
basicConstraints = CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
[server]
basicConstraints = CA:false
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
[tsa]
basicConstraints = CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,timeStamping
CONF
cat >ts.cnf <<'CONF'
[tsa]
default_tsa = lane
[lane]
serial = ./tsaserial
crypto_device = builtin
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
CONF
echo 01 >tsaserial
: >index.txt
echo 01 >serial
# make NAME EXTENSIONS [openssl ca date options]
make() {
    local name=$1 extensions=$2
    shift 2
    quiet openssl req -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -subj "/CN=Example Markets $name"
    quiet openssl ca -batch -config ca.cnf -extensions "$extensions" -in "$name.csr" -out "$name.pem" -notext "$@"
    [ "$extensions" = tsa ] || quiet openssl pkcs12 -export -inkey "$name.key" -in "$name.pem" -certfile ca.pem \
        -out "$name.p12" -passout file:password
}
make codesign codesign -days 10
make nocodesign server -days 10
make expired codesign -startdate 20200101000000Z -enddate 20200201000000Z
make tsa tsa -days 10
