#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The kwrsa command as a user runs it: test_kwrsa.sh KWRSA OPENSSL
set -uo pipefail
kwrsa=$1
openssl=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
passed=0
failed=0

check() {  # check NAME CONDITION...
  local name=$1
  shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}

"$openssl" genrsa -out "$tmp/key.pem" 2048 2>/dev/null
"$openssl" rsa -in "$tmp/key.pem" -pubout -out "$tmp/pub.pem" 2>/dev/null
"$openssl" genrsa -out "$tmp/other.pem" 2048 2>/dev/null
"$openssl" rsa -in "$tmp/other.pem" -pubout -out "$tmp/other.pub.pem" 2>/dev/null

b64=$("$kwrsa" encode --key "$tmp/key.pem" "hello world")
check "encode prints 344 characters" [ "${#b64}" -eq 344 ]
check "decode gives the text back" [ "$("$kwrsa" decode --key "$tmp/pub.pem" "$b64")" = "hello world" ]
check "encode reads standard input" [ "$(echo "hello world" | "$kwrsa" encode --key "$tmp/key.pem")" = "$b64" ]
check "decode reads standard input" [ "$(echo "$b64" | "$kwrsa" decode --key "$tmp/pub.pem")" = "hello world" ]

# The same block as the openssl command line makes.
printf 'hello world' > "$tmp/text"
check "encode matches openssl pkeyutl" \
  [ "$("$openssl" pkeyutl -sign -inkey "$tmp/key.pem" -in "$tmp/text" | base64 -w0)" = "$b64" ]

raw=$("$kwrsa" encode --key "$tmp/key.pem" --no-padding "0raw")
check "raw round trip" [ "$("$kwrsa" decode --key "$tmp/pub.pem" --no-padding "$raw")" = "0raw" ]

fails_with_message() {  # fails_with_message ARGS...: exit 1 and a message on standard error
  local err
  err=$("$kwrsa" "$@" 2>&1 >/dev/null </dev/null)
  local rc=$?
  [ "$rc" -eq 1 ] && [[ "$err" == kwrsa:* ]]
}
check "wrong key fails" fails_with_message decode --key "$tmp/other.pub.pem" "$b64"
check "public key cannot encode" fails_with_message encode --key "$tmp/pub.pem" hi
check "missing key file fails" fails_with_message encode --key "$tmp/none.pem" hi
check "missing --key fails" fails_with_message encode hi
check "unknown command fails" fails_with_message frobnicate
check "unknown option fails" fails_with_message encode --key "$tmp/key.pem" --fast hi
check "overlong text fails" fails_with_message encode --key "$tmp/key.pem" "$(head -c 245 /dev/zero | tr '\0' x)"
check "--help lists the commands" bash -c "'$kwrsa' --help | grep -q 'encode --key' && '$kwrsa' --help | grep -q demo"
check "demo succeeds" bash -c "'$kwrsa' demo | grep -q 'came back unchanged'"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
