#!/usr/bin/env bash
# Creates, once, the local development CA and the reference service's certificate for 127.0.0.1.
# Usage: scripts/dev-ca.sh [DIR]   (default build/dev-ca)
# DIR/ca.pem is what development builds trust; server.pem and server.key are what the service serves.
# Nothing leaves the machine; the keys are never committed (DIR lives in the build tree).
set -euo pipefail

dir="${1:-build/dev-ca}"
mkdir -p "$dir"
cd "$dir"
umask 077

valid_for_a_day() { openssl x509 -in "$1" -noout -checkend 86400 >/dev/null 2>&1; }

# A CA that is still good is kept: regenerating it would force every development build to be
# reconfigured (its CA is compiled in).
if ! { [ -s ca.pem ] && [ -s ca.key ] && valid_for_a_day ca.pem; }; then
  openssl req -x509 -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \
    -keyout ca.key -out ca.pem -days 3650 -subj "/O=Quorvel development/CN=Quorvel Development CA" \
    -addext "basicConstraints=critical,CA:TRUE,pathlen:0" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -addext "subjectKeyIdentifier=hash" 2>/dev/null
  chmod 644 ca.pem
  rm -f server.pem server.key
  echo "Created the development CA in $dir/ca.pem"
fi

# A certificate from before 127.0.0.1 was also a DNS name is made again.
if [ -s server.pem ] && [ -s server.key ] && valid_for_a_day server.pem &&
   openssl verify -CAfile ca.pem server.pem >/dev/null 2>&1 &&
   openssl x509 -in server.pem -noout -ext subjectAltName 2>/dev/null | grep -q 'DNS:127.0.0.1'; then
  exit 0
fi

extensions="$(mktemp)"
trap 'rm -f "$extensions" server.csr' EXIT
# 127.0.0.1 is a DNS name too: the Windows build's libcurl (Schannel), given a CA, matches the host
# against DNS names only. OpenSSL, for an address, looks at the IP entry alone.
cat >"$extensions" <<'EOF'
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:127.0.0.1, DNS:localhost
authorityKeyIdentifier = keyid
subjectKeyIdentifier = hash
EOF
openssl req -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \
  -keyout server.key -out server.csr -subj "/O=Quorvel development/CN=127.0.0.1" 2>/dev/null
# 397 days: the longest validity that browsers still accept for a server certificate.
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial "0x$(openssl rand -hex 16)" \
  -days 397 -sha256 -extfile "$extensions" -out server.pem 2>/dev/null
chmod 644 server.pem
echo "Created the reference service's certificate in $dir/server.pem"
