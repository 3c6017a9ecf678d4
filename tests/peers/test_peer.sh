#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# One counterpart of KWRSADll against the library, both ways:
#   test_peer.sh NAME PEERS KWRSA OPENSSL KEYS
# NAME the counterpart (examples/peers/NAME/run), PEERS that folder's parent, KWRSA the kwrsa
# command (the library's own side), OPENSSL the openssl command (to derive the key forms), KEYS
# the fixed test-only keys. For 1024-, 2048- and 4096-bit keys, both forms of each key (PKCS #1
# and PKCS #8 private; SubjectPublicKeyInfo and PKCS #1 public), both paddings, and a text of one
# byte, of the bytes 0x01 to 0xFF, and the longest each form takes: the library encodes and the
# counterpart decodes the same bytes, and the counterpart encodes and the library decodes them;
# a padded text is the library's byte for byte. A wrong key fails on each side. What the
# counterpart does not offer (the table below, as docs/other-side.md says) must exit 2 with a message
# that points to KWRSADll; anything else it must do. A missing tool fails, never skips.
set -uo pipefail
name=$1 peers=$2 kwrsa=$3 openssl=$4 keys=$5
run=$peers/$name/run
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# shellcheck source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"

# What each counterpart cannot do soundly: SIDE:PADDING:FORM, "*" for any.
declare -A unsupported=(
  [openssl]=""
  [python]="encode:pkcs1:* encode:none:*"
  [node]=""
  [php]=""
  [java]=""
  [go]="encode:none:*"
  [dotnet]=""
)
[ -n "${unsupported[$name]+set}" ] || { echo "no such counterpart: $name"; exit 1; }
offered() {  # offered SIDE PADDING FORM
  local cell
  for cell in ${unsupported[$name]}; do
    IFS=: read -r s p f <<<"$cell"
    [[ "$1" == $s && "$2" == $p && "$3" == $f ]] && return 1
  done
  return 0
}
[ -x "$run" ] || { fail "$run is missing"; finish "peer $name"; exit 1; }
# What each counterpart runs on, and the step of scripts/install-deps.sh that installs it: a
# missing tool fails once, up front, by name, rather than as every check after it.
declare -A tools=(
  [openssl]="openssl:native"
  [python]="/usr/bin/python3:native python3-cryptography:peers"
  [node]="node:peers"
  [php]="php:peers"
  [java]="javac:peers java:peers"
  [go]="go:peers"
  [dotnet]="mcs:native mono:native"
)
for tool in ${tools[$name]}; do
  case ${tool%%:*} in
    python3-cryptography) /usr/bin/python3 -c 'import cryptography' 2>/dev/null && continue ;;
    *) command -v "${tool%%:*}" >/dev/null && continue ;;
  esac
  fail "the $name counterpart needs ${tool%%:*}, which is not installed: run bash scripts/install-deps.sh ${tool#*:}"
  finish "peer $name"
  exit 1
done

# Runs the counterpart: $rc, its output in $tmp/out and its words in $tmp/err.
peer() {  # peer INPUT ARGS...
  local input=$1
  shift
  timeout -k 5 300 "$run" "$@" <"$input" >"$tmp/out" 2>"$tmp/err"
  rc=$?
}
library() {  # library INPUT ARGS...: kwrsa, the same way
  local input=$1
  shift
  "$kwrsa" "$@" <"$input" >"$tmp/lib" 2>"$tmp/liberr"
  lrc=$?
}
# A side not offered: exit 2, no output, and a message that points to KWRSADll.
refused_as_not_offered() {
  [ "$rc" -eq 2 ] && [ ! -s "$tmp/out" ] && grep -q KWRSADll "$tmp/err"
}

for bits in 1024 2048 4096; do
  k=$((bits / 8))
  d=$tmp/$bits
  mkdir -p "$d"
  cp "$keys/rsa$bits.pem" "$d/pkcs1-private.pem"
  "$openssl" pkcs8 -topk8 -nocrypt -in "$d/pkcs1-private.pem" -out "$d/pkcs8.pem"
  "$openssl" rsa -in "$d/pkcs1-private.pem" -pubout -out "$d/spki.pem" 2>/dev/null
  "$openssl" rsa -in "$d/pkcs1-private.pem" -RSAPublicKey_out -out "$d/pkcs1-public.pem" 2>/dev/null
  # The texts: one byte, 0x01 to 0xFF, and the longest (k - 12 padded; k raw, whose first byte
  # 0x01 keeps it below the modulus). None holds a zero byte, as no text of the library does.
  printf 'x' >"$d/one"
  for i in $(seq 1 255); do printf "\\$(printf '%03o' "$i")"; done >"$d/all"
  for n in $((k - 12)) "$k"; do
    for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17; do cat "$d/all"; done | head -c "$n" >"$d/longest-$n"
  done
  for pair in pkcs1-private:spki pkcs8:pkcs1-public; do
    private=${pair%%:*} public=${pair#*:}
    for padding in pkcs1 none; do
      flag=() longest=$((k - 12))
      [ "$padding" = none ] && flag=(--no-padding) longest=$k
      texts=(one "longest-$longest")
      [ "$longest" -ge 255 ] && texts+=(all)
      for text in "${texts[@]}"; do
        what="$bits bits, $private/$public, $padding, text $text"
        # The library encodes, the counterpart decodes.
        library "$d/$text" encode --key "$d/$private.pem" "${flag[@]}"
        cp "$tmp/lib" "$tmp/library.b64"
        peer "$tmp/library.b64" decode --key "$d/$public.pem" "${flag[@]}"
        if offered decode "$padding" "$public"; then
          check "$what: the counterpart decodes the library's text" cmp -s "$tmp/out" "$d/$text"
        else
          check "$what: the counterpart says it does not decode with this key form" refused_as_not_offered
        fi
        # The counterpart encodes, the library decodes.
        peer "$d/$text" encode --key "$d/$private.pem" "${flag[@]}"
        if ! offered encode "$padding" "$private"; then
          check "$what: the counterpart says it does not encode so" refused_as_not_offered
          continue
        fi
        check "$what: the counterpart encodes" [ "$rc" -eq 0 ]
        if [ "$padding" = pkcs1 ]; then
          check "$what: its text is the library's, byte for byte" cmp -s "$tmp/out" "$tmp/library.b64"
        fi
        cp "$tmp/out" "$tmp/peer.b64"
        library "$tmp/peer.b64" decode --key "$d/$public.pem" "${flag[@]}"
        check "$what: the library decodes the counterpart's text" cmp -s "$tmp/lib" "$d/$text"
      done
    done
  done
done

# A wrong key fails on each side: the padded text of one key decoded with another's public key.
"$openssl" rsa -in "$keys/other.pem" -pubout -out "$tmp/other.pub.pem" 2>/dev/null
printf 'hello' >"$tmp/hello"
library "$tmp/hello" encode --key "$tmp/2048/pkcs1-private.pem"
cp "$tmp/lib" "$tmp/library.b64"
peer "$tmp/library.b64" decode --key "$tmp/other.pub.pem"
check "the counterpart refuses the library's text under a wrong key" \
  bash -c '[ "$1" -ne 0 ] && [ "$1" -ne 2 ] && [ ! -s "$2" ] && [ -s "$3" ]' _ "$rc" "$tmp/out" "$tmp/err"
if offered encode pkcs1 pkcs1-private; then
  peer "$tmp/hello" encode --key "$tmp/2048/pkcs1-private.pem"
  cp "$tmp/out" "$tmp/peer.b64"
  library "$tmp/peer.b64" decode --key "$tmp/other.pub.pem"
  check "the library refuses the counterpart's text under a wrong key" \
    bash -c '[ "$1" -eq 1 ] && [ ! -s "$2" ]' _ "$lrc" "$tmp/lib"
fi
finish "peer $name"
