#!/bin/sh
# Usage: make-test-certs.sh OPENSSL DIR
set -eu
openssl=$1
dir=$2
cd "$dir"
days=3650

"$openssl" req -x509 -newkey rsa:2048 -nodes -sha256 -days $days -subj "/CN=Alembra Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout test-ca.key -out test-ca.pem 2>/dev/null
"$openssl" req -x509 -newkey rsa:2048 -nodes -sha256 -days $days -subj "/CN=Untrusted Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout other-ca.key -out other-ca.pem 2>/dev/null

"$openssl" req -newkey rsa:2048 -nodes -sha256 -subj "/CN=localhost" -keyout localhost.key -out localhost.csr 2>/dev/null
cat > localhost.ext <<EXT
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1
EXT
"$openssl" x509 -req -in localhost.csr -CA test-ca.pem -CAkey test-ca.key -CAcreateserial -days $days -sha256 \
    -extfile localhost.ext -out localhost.pem 2>/dev/null
rm -f localhost.csr localhost.ext test-ca.srl
chmod 600 ./*.key
