#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# One counterpart of KWRSADll against the library, both ways:
#   test_peer.sh NAME PEERS KWRSA OPENSSL KEYS
# NAME the counterpart (examples/peers/NAME/run, or kwrsa for the library's own side), PEERS that
# folder's parent, KWRSA the kwrsa command (the library's own side), OPENSSL the openssl command
# (to derive the key forms), KEYS the fixed test-only keys.
# Off the happy path (the first table, which kwrsa passes too): every failure is told, refused
# keys are refused on both sides, every key encoding that the library takes is taken alike
# (key_encodings.sh), a damaged key never gives a faulty text, the Base64 text is
# taken as one line, with its "=" padding or without, or refused, no read goes past 1 MiB, and
# the options come in any order. Then, for 1024-, 2048- and 4096-bit keys, both forms of each key
# (PKCS #1 and PKCS #8 private; SubjectPublicKeyInfo and PKCS #1 public), both paddings, and a
# text of one byte, of the bytes 0x01 to 0xFF, and the longest each form takes: the library
# encodes and the counterpart decodes the same bytes, and the counterpart encodes and the
# library decodes them; a padded text is the library's byte for byte. A wrong key fails on each
# side. What the counterpart does not offer (the table below, as docs/other-side.md says) must
# exit 2 with a message that points to KWRSADll; anything else it must do. A missing tool fails,
# never skips.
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
  [kwrsa]=""
)
[ -n "${unsupported[$name]+set}" ] || { echo "no such counterpart: $name"; exit 1; }
# Python's padded encoder needs a cryptography that makes block type 1 without a DigestInfo.
if [ "$name" = python ] && "${KWRSA_PYTHON:-/usr/bin/python3}" -c \
     'from cryptography.hazmat.primitives.asymmetric.utils import NoDigestInfo' 2>/dev/null; then
  unsupported[python]="encode:none:*"
fi
# The C# counterpart on .NET (KWRSA_DOTNET=dotnet) decodes; .NET has no raw private-key operation
# to encode with.
[ "$name" = dotnet ] && [ "${KWRSA_DOTNET:-mono}" = dotnet ] && unsupported[dotnet]="encode:*:*"
offered() {  # offered SIDE PADDING FORM
  local cell
  for cell in ${unsupported[$name]}; do
    IFS=: read -r s p f <<<"$cell"
    [[ "$1" == $s && "$2" == $p && "$3" == $f ]] && return 1
  done
  return 0
}
# Where a platform's own limit refuses what KWRSADll takes: ROWS:WORDS, the rows whose names begin
# so, and what the refusal (exit 2, pointing to KWRSADll) says; several separated by ";". A side
# not offered at all is held to that instead.
declare -A limits=(
  [java]="three primes, encode:two primes only"
  [go]="exponent of 33 bits:2^31 - 1"
  [dotnet]="three primes, encode:two primes only"
  [python]="three primes, encode:more than two primes"
)
prefix="$name peer: "
if [ "$name" = kwrsa ]; then run=$kwrsa prefix="kwrsa: "; fi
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
[ "${KWRSA_DOTNET:-mono}" = dotnet ] && tools[dotnet]="dotnet:sdk"
for tool in ${tools[$name]:-}; do
  case ${tool%%:*} in
    python3-cryptography) /usr/bin/python3 -c 'import cryptography' 2>/dev/null && continue ;;
    dotnet) command -v dotnet >/dev/null && continue
      fail "the $name counterpart on .NET needs the .NET SDK (dotnet), which this machine lacks"
      finish "peer $name"
      exit 1 ;;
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

# Off the happy path. Each row: name|arguments|standard input (a file of $off)|how it runs|what
# it must do. How: "" plainly, a redirection of its own (after the others), "locked" without
# the power to read others' files (as root: the capabilities dropped), "tty" on a terminal (the
# key must never be prompted for), "bounded" in the memory of memory[] and with files of at most
# 16 MiB (a read without bound then fails at once, and fills neither the memory nor the disk).
# What: "refuse:WORDS" exit 1, nothing on standard output, one line on standard error that
# begins with the counterpart's name and says WORDS (an extended regular expression, matched in
# any case), no stack trace; "never-faulty" refuse so, or print a text that the library decodes
# to the input; "decodes:FILE" exit 0 and exactly FILE's bytes;
# "encodes" exit 0 and a text that the library decodes to the input. A side the counterpart
# does not offer refuses as "not offered" instead (or for the row's own cause, if its run
# script sees that first); a row of limits[] refuses as the platform's limit.
off=$tmp/off
mkdir -p "$off/folder"
for key in rsa1024 rsa2048 ec encrypted.p8 rsa2048-damaged-coefficient rsa2048-damaged-dp \
           rsa2048-exponent-past-modulus rsa4096-large-exponent rsa16392 rsa2048-exponent-33-bits \
           rsa2048-exponent-3 rsa2048-exponent-65535 rsa2048-exponent-even rsa2048-three-primes \
           rsa2048-unbalanced-primes rsa2048-certificate; do
  cp "$keys/$key.pem" "$off/$key.pem"
done
"$openssl" pkey -in "$off/ec.pem" -pubout -out "$off/ec.pub.pem"
# rsa2048, the refused keys and the one that Go alone refuses: their public keys, and "hello" as
# openssl signs it.
for key in rsa1024 rsa2048 rsa2048-exponent-past-modulus rsa4096-large-exponent rsa16392 \
           rsa2048-exponent-33-bits rsa2048-exponent-3 rsa2048-exponent-65535 rsa2048-exponent-even \
           rsa2048-three-primes rsa2048-unbalanced-primes; do
  "$openssl" rsa -in "$off/$key.pem" -pubout -out "$off/$key.pub.pem" 2>/dev/null
  printf hello | "$openssl" pkeyutl -sign -inkey "$off/$key.pem" | base64 -w0 >"$off/$key.b64"
done
head -n 10 "$off/rsa2048.pem" >"$off/truncated.pem"
# Key files of several blocks, as servers keep them: each side takes the first block of the kind
# it needs, and names the others only when none fits.
cert=$off/rsa2048-certificate.pem
cat "$cert" "$off/rsa2048.pem" >"$off/certificate-then-private.pem"
cat "$off/rsa2048.pub.pem" "$off/rsa2048.pem" >"$off/public-then-private.pem"
cat "$off/rsa2048.pem" "$off/rsa2048.pub.pem" >"$off/private-then-public.pem"
cat "$cert" "$off/rsa2048.pub.pem" >"$off/certificate-then-public.pem"
for several in certificate-then-private public-then-private private-then-public \
               certificate-then-public; do
  cp "$off/rsa2048.pub.pem" "$off/$several.pub.pem"  # the public key of each, for "encodes"
done
# rsa2048.pem's numbers as an RSASSA-PSS key (PKCS #8 and SubjectPublicKeyInfo whose algorithm
# is RSASSA-PSS): only the algorithm makes a side refuse it.
printf 'asn1=SEQUENCE:info\n[info]\nversion=INTEGER:0\nalgorithm=SEQUENCE:pss\nkey=FORMAT:HEX,OCTETSTRING:%s\n[pss]\noid=OID:rsassaPss\n' \
  "$("$openssl" rsa -in "$off/rsa2048.pem" -traditional -outform DER 2>/dev/null | od -An -tx1 -v |
     tr -d ' \n')" >"$tmp/pss.conf"
"$openssl" asn1parse -genconf "$tmp/pss.conf" -noout -out "$tmp/pss.der"
"$openssl" pkey -inform DER -in "$tmp/pss.der" -out "$off/rsa-pss.pem"
"$openssl" pkey -in "$off/rsa-pss.pem" -pubout -out "$off/rsa-pss.pub.pem"
# An encrypted key whose Proc-Type header has no space after its colon.
"$openssl" rsa -in "$off/rsa2048.pem" -aes128 -passout pass:x -traditional 2>/dev/null |
  sed 's/^Proc-Type: /Proc-Type:/' >"$off/encrypted-no-space.pem"
# A text forged from rsa2048-exponent-3.pem's public key alone: the integer cube root, rounded up,
# of a block that starts as a padded one (00 01, eight FF, 00, a sentence, then zero bytes). Its
# cube is the block but for the low two thirds of its bits, which fall after the sentence: with
# an exponent of 3 anyone can make a text that decodes so, and every side must refuse the key.
e3_modulus=$("$openssl" rsa -in "$off/rsa2048-exponent-3.pem" -noout -modulus 2>/dev/null | cut -d= -f2)
python3 -c '
import base64, sys
n = int(sys.argv[1], 16)
k = (n.bit_length() + 7) // 8
block = b"\x00\x01" + b"\xff" * 8 + b"\x00" + b"PAY 1000000 EUR TO MALLORY;"
m = int.from_bytes(block + bytes(k - len(block)), "big")
lo, hi = 0, 1 << (m.bit_length() // 3 + 2)
while lo < hi:  # the least s with s**3 >= m
    mid = (lo + hi) // 2
    lo, hi = (mid + 1, hi) if mid ** 3 < m else (lo, mid)
assert lo ** 3 < n and (lo ** 3).to_bytes(k, "big").startswith(block + b"\x00")
print(base64.b64encode(lo.to_bytes(k, "big")).decode())' "$e3_modulus" >"$off/forged.b64"
# other.pem's modulus is above rsa2048.pem's: a block of rsa2048.pem is below it, and the only
# cause of a failed decode is the key.
"$openssl" rsa -in "$keys/other.pem" -pubout -out "$off/other.pub.pem" 2>/dev/null
bash "$keys/../foreign_modulus.sh" "$openssl" "$off/rsa2048.pem" "$keys/other.pem" "$off/foreign.pem"
# Key files whose blocks a reader that searches the text, not its lines, finds otherwise than
# the library: other.pem's key where no line starts its BEGIN line (after a note, or one with
# six dashes, whose label is "PUBLIC KEY-"), inside a block of another label, or (rsa2048's) a
# BEGIN line after 254 bytes of one line, which the library's reader takes as a line of its own.
{ printf 'Comment -----BEGIN PUBLIC KEY-----\n'; sed 1d "$off/other.pub.pem"; cat "$off/rsa2048.pub.pem"; } >"$off/midline-begin.pub.pem"
{ printf 'Comment -----BEGIN PRIVATE KEY-----\n'; "$openssl" pkey -in "$keys/other.pem" | sed 1d; cat "$off/rsa2048.pem"; } >"$off/midline-begin-private.pem"
cp "$off/rsa2048.pub.pem" "$off/midline-begin-private.pub.pem"  # for "encodes"
{ sed 's/-----$/------/' "$off/other.pub.pem"; cat "$off/rsa2048.pub.pem"; } >"$off/six-dashes.pub.pem"
{ echo '-----BEGIN X-----'; echo AAAA; head -n -1 "$off/other.pub.pem"; echo 'AAAA-----END PUBLIC KEY-----'
  echo '-----END X-----'; cat "$off/rsa2048.pub.pem"; } >"$off/nested-block.pub.pem"
{ printf '%0254d' 0; cat "$off/rsa2048.pub.pem" "$off/other.pub.pem"; } >"$off/long-line-begin.pub.pem"
# BEGIN lines of one label, and one END line, in just under 1 MiB: a block whose body is no
# Base64, which a reader that looks for each BEGIN line's END from that line reads in quadratic time.
python3 -c '
import sys
line = b"-----BEGIN X-----\n"
sys.stdout.buffer.write(line * ((1024 * 1024 - 64) // len(line)) + b"-----END X-----\n")' >"$off/many-begins.pem"
# A public key nested in 60000 BER SEQUENCEs of indefinite length, past the 30 that OpenSSL
# reads: a reader that recurses without a bound runs out of stack.
python3 -c '
import base64, sys
body = base64.b64encode(b"\x30\x80" * 60000 + b"\x00\x00" * 60000).decode()
print("-----BEGIN RSA PUBLIC KEY-----")
for i in range(0, len(body), 64): print(body[i:i + 64])
print("-----END RSA PUBLIC KEY-----")' >"$off/nested-deep.pub.pem"
cp "$off/rsa2048.pem" "$off/locked.pem"
chmod 000 "$off/locked.pem"
printf hello >"$off/hello"
: >"$off/empty"
"$kwrsa" encode --key "$off/rsa2048.pem" <"$off/empty" >"$off/empty.b64"
printf 0hello >"$off/0hello"
printf 'ab\0cd' >"$off/zero-inside"
printf 'abcd\0' >"$off/zero-last"
head -c 256 /dev/zero | tr '\0' '\377' >"$off/ones"
head -c 246 /dev/zero | tr '\0' x >"$off/long"
head -c 245 /dev/zero | tr '\0' x >"$off/one-past-longest"
b64=$(cat "$off/rsa2048.b64")
printf '%s\n' "$b64" >"$off/rsa2048.line"
base64 -d <<<"$b64" | "$openssl" base64 >"$off/wrapped.b64"  # in lines of 64
printf ' %s\n' "$b64" >"$off/space-before.b64"
printf '%s %s\n' "${b64:0:100}" "${b64:100}" >"$off/space-inside.b64"
printf '%s\n\n' "$b64" >"$off/two-line-breaks.b64"
printf '%s*%s\n' "${b64:0:100}" "${b64:100}" >"$off/other-byte.b64"
printf '%s\r\n' "$b64" >"$off/crlf.b64"
# Base64 without its "=" padding: a final group of 2 characters (rsa2048's padded text), of 3
# (rsa1024's raw one); a final group of one character, which holds no whole byte; "=" padding
# where no group is short.
sed 's/=*$//' "$off/rsa2048.line" >"$off/unpadded.b64"
"$kwrsa" encode --key "$off/rsa1024.pem" --no-padding 0hello | sed 's/=*$//' >"$off/unpadded-raw.b64"
printf 'QUJDR\n' >"$off/lone.b64"
printf 'QUJDR==\n' >"$off/lone-padded.b64"
printf 'QUJD==\n' >"$off/padding-after-a-group.b64"
"$kwrsa" encode --key "$off/rsa2048.pem" --no-padding 0hello >"$off/raw.b64"
# Past the bound of 1 MiB that every side reads to, and at it: a public key with lines of notes
# after it, standard input of Base64 characters; /dev/zero as the key and as standard input.
mib=$((1024 * 1024))
notes() {  # notes FILE SIZE: FILE, then lines of notes up to SIZE bytes
  { cat "$1"; yes '# a note after the key, which no reader of it takes for a part of it' |
      head -c "$2"; } | head -c "$2"
}
notes "$off/rsa2048.pub.pem" "$mib" >"$off/mib.pub.pem"
notes "$off/rsa2048.pub.pem" $((mib + 1)) >"$off/over-mib.pub.pem"
head -c "$mib" /dev/zero | tr '\0' A >"$off/mib.b64"
head -c $((mib + 1)) /dev/zero | tr '\0' A >"$off/over-mib.b64"
ln -s /dev/zero "$off/zero"
# The number n + 5: above the modulus, by little.
modulus=$("$openssl" rsa -pubin -in "$off/rsa2048.pub.pem" -noout -modulus | cut -d= -f2)
python3 -c 'import base64, sys; n = int(sys.argv[1], 16) + 5; print(base64.b64encode(n.to_bytes(256, "big")).decode())' \
  "$modulus" >"$off/above-modulus.b64"
past=rsa2048-exponent-past-modulus large=rsa4096-large-exponent huge=rsa16392
after_zero="the library takes the bytes after a text's first zero byte as zero, so it would encode something else"
e33=rsa2048-exponent-33-bits
e3=rsa2048-exponent-3 e65535=rsa2048-exponent-65535 even=rsa2048-exponent-even
small_e="and only an odd exponent above 2\\^16 is taken: with a small one such as 3 a text can be made without the private key"
three=rsa2048-three-primes unbalanced=rsa2048-unbalanced-primes
offpath=(
  "key file is a folder|encode --key $off/folder|hello||refuse:cannot read the key file $off/folder: it is a folder"
  "key file missing|decode --key $off/none.pem|rsa2048.b64||refuse:cannot read the key file $off/none.pem: no such file"
  "key file not readable|encode --key $off/locked.pem|hello|locked|refuse:cannot read the key file $off/locked.pem: permission denied"
  "key file cut short|encode --key $off/truncated.pem|hello||refuse:is damaged"
  "encrypted key|encode --key $off/encrypted.p8.pem|hello||refuse:is encrypted"
  "encrypted key, on a terminal|encode --key $off/encrypted.p8.pem|hello|tty|refuse:is encrypted"
  "public key to encode|encode --key $off/rsa2048.pub.pem|hello||refuse:holds a public key, where encoding needs the private key"
  "private key to decode|decode --key $off/rsa2048.pem|rsa2048.b64||refuse:holds a private key, where decoding needs the public key"
  "EC key to encode|encode --key $off/ec.pem|hello||refuse:is not an RSA key"
  "EC key to decode|decode --key $off/ec.pub.pem|rsa2048.b64||refuse:is not an RSA key"
  "RSA-PSS key to encode|encode --key $off/rsa-pss.pem|hello||refuse:the key in $off/rsa-pss.pem is not an RSA key: its type is RSA-PSS"
  "RSA-PSS key to decode|decode --key $off/rsa-pss.pub.pem|rsa2048.b64||refuse:the key in $off/rsa-pss.pub.pem is not an RSA key: its type is RSA-PSS"
  "exponent past the modulus, encode|encode --key $off/$past.pem|hello||refuse:exponent is not below its modulus"
  "exponent past the modulus, encode raw|encode --key $off/$past.pem --no-padding|0hello||refuse:exponent is not below its modulus"
  "exponent past the modulus, decode|decode --key $off/$past.pub.pem|$past.b64||refuse:exponent is not below its modulus"
  "exponent past the modulus, decode raw|decode --key $off/$past.pub.pem --no-padding|$past.b64||refuse:exponent is not below its modulus"
  "exponent of 101 bits, 4096-bit modulus, encode|encode --key $off/$large.pem|hello||refuse:exponent has 101 bits"
  "exponent of 101 bits, 4096-bit modulus, encode raw|encode --key $off/$large.pem --no-padding|0hello||refuse:exponent has 101 bits"
  "exponent of 101 bits, 4096-bit modulus, decode|decode --key $off/$large.pub.pem|$large.b64||refuse:exponent has 101 bits"
  "exponent of 101 bits, 4096-bit modulus, decode raw|decode --key $off/$large.pub.pem --no-padding|$large.b64||refuse:exponent has 101 bits"
  "modulus of 16392 bits, encode|encode --key $off/$huge.pem|hello||refuse:modulus has 16392 bits"
  "modulus of 16392 bits, encode raw|encode --key $off/$huge.pem --no-padding|0hello||refuse:modulus has 16392 bits"
  "modulus of 16392 bits, decode|decode --key $off/$huge.pub.pem|$huge.b64||refuse:modulus has 16392 bits"
  "modulus of 16392 bits, decode raw|decode --key $off/$huge.pub.pem --no-padding|$huge.b64||refuse:modulus has 16392 bits"
  "public exponent 3, encode|encode --key $off/$e3.pem|hello||refuse:public exponent is 3, $small_e"
  "public exponent 3, encode raw|encode --key $off/$e3.pem --no-padding|0hello||refuse:public exponent is 3, $small_e"
  "public exponent 3, decode|decode --key $off/$e3.pub.pem|$e3.b64||refuse:public exponent is 3, $small_e"
  "public exponent 3, decode raw|decode --key $off/$e3.pub.pem --no-padding|$e3.b64||refuse:public exponent is 3, $small_e"
  "public exponent 65535, encode|encode --key $off/$e65535.pem|hello||refuse:public exponent is 65535, $small_e"
  "public exponent 65535, encode raw|encode --key $off/$e65535.pem --no-padding|0hello||refuse:public exponent is 65535, $small_e"
  "public exponent 65535, decode|decode --key $off/$e65535.pub.pem|$e65535.b64||refuse:public exponent is 65535, $small_e"
  "public exponent 65535, decode raw|decode --key $off/$e65535.pub.pem --no-padding|$e65535.b64||refuse:public exponent is 65535, $small_e"
  "public exponent 65538, even, encode|encode --key $off/$even.pem|hello||refuse:public exponent is 65538, $small_e"
  "public exponent 65538, even, encode raw|encode --key $off/$even.pem --no-padding|0hello||refuse:public exponent is 65538, $small_e"
  "public exponent 65538, even, decode|decode --key $off/$even.pub.pem|$even.b64||refuse:public exponent is 65538, $small_e"
  "public exponent 65538, even, decode raw|decode --key $off/$even.pub.pem --no-padding|$even.b64||refuse:public exponent is 65538, $small_e"
  "a text forged from the public key alone, exponent 3|decode --key $off/$e3.pub.pem|forged.b64||refuse:public exponent is 3, $small_e"
  "a text forged from the public key alone, exponent 3, raw|decode --key $off/$e3.pub.pem --no-padding|forged.b64||refuse:public exponent is 3, $small_e"
  "three primes, encode|encode --key $off/$three.pem|hello||encodes"
  "three primes, encode raw|encode --key $off/$three.pem --no-padding|0hello||encodes"
  "three primes, decode|decode --key $off/$three.pub.pem|$three.b64||decodes:hello"
  "primes of 1200 and 848 bits, encode|encode --key $off/$unbalanced.pem|hello||encodes"
  "primes of 1200 and 848 bits, encode raw|encode --key $off/$unbalanced.pem --no-padding|0hello||encodes"
  "primes of 1200 and 848 bits, decode|decode --key $off/$unbalanced.pub.pem|$unbalanced.b64||decodes:hello"
  "a certificate, then the private key|encode --key $off/certificate-then-private.pem|hello||encodes"
  "the public key, then the private key|encode --key $off/public-then-private.pem|hello||encodes"
  "the private key, then the public key|decode --key $off/private-then-public.pem|rsa2048.b64||decodes:hello"
  "a certificate, then the public key|decode --key $off/certificate-then-public.pem|rsa2048.b64||decodes:hello"
  "a certificate and a public key to encode|encode --key $off/certificate-then-public.pem|hello||refuse:holds a public key, where encoding needs the private key"
  "a certificate alone to decode|decode --key $cert|rsa2048.b64||refuse:holds a certificate"
  "a BEGIN line after a note, then the key|decode --key $off/midline-begin.pub.pem|rsa2048.b64||decodes:hello"
  "a BEGIN line after a note, then the private key|encode --key $off/midline-begin-private.pem|hello||encodes"
  "a BEGIN line of six dashes, then the key|decode --key $off/six-dashes.pub.pem|rsa2048.b64||decodes:hello"
  "a key block inside another label's, then the key|decode --key $off/nested-block.pub.pem|rsa2048.b64||decodes:hello"
  "a BEGIN line after 254 bytes of one line|decode --key $off/long-line-begin.pub.pem|rsa2048.b64||decodes:hello"
  "a megabyte of BEGIN lines|decode --key $off/many-begins.pem|rsa2048.b64||refuse:is damaged"
  "a key nested past 30 levels|decode --key $off/nested-deep.pub.pem|rsa2048.b64||refuse:could not be read as a key"
  "an encrypted key whose header has no space|encode --key $off/encrypted-no-space.pem|hello||refuse:is encrypted"
  "an empty text|encode --key $off/rsa2048.pem|empty||encodes"
  "an empty text, decode|decode --key $off/rsa2048.pub.pem|empty.b64||decodes:empty"
  "text one byte past the longest|encode --key $off/rsa2048.pem|one-past-longest||refuse:the text is 245 bytes, and this key takes at most 244 with padding"
  "exponent of 33 bits|encode --key $off/$e33.pem|hello||encodes"
  "exponent of 33 bits, decode|decode --key $off/$e33.pub.pem|$e33.b64||decodes:hello"
  "CRT coefficient damaged|encode --key $off/rsa2048-damaged-coefficient.pem|hello||never-faulty"
  "CRT coefficient damaged, raw|encode --key $off/rsa2048-damaged-coefficient.pem --no-padding|0hello||never-faulty"
  "dP damaged|encode --key $off/rsa2048-damaged-dp.pem|hello||never-faulty"
  "dP damaged, raw|encode --key $off/rsa2048-damaged-dp.pem --no-padding|0hello||never-faulty"
  "modulus of another key|encode --key $off/foreign.pem|hello||refuse:parts do not belong together"
  "modulus of another key, raw|encode --key $off/foreign.pem --no-padding|0hello||refuse:parts do not belong together"
  "standard input closed|encode --key $off/rsa2048.pem|hello|0<&-|refuse:cannot read standard input"
  "standard input a folder|decode --key $off/rsa2048.pub.pem|hello|<$off/folder|refuse:cannot read standard input: it is a folder"
  "standard output full|encode --key $off/rsa2048.pem|hello|>/dev/full|refuse:cannot write standard output"
  "standard output closed|decode --key $off/rsa2048.pub.pem|rsa2048.b64|1>&-|refuse:cannot write standard output"
  "text with a zero byte|encode --key $off/rsa2048.pem|zero-inside||refuse:holds a zero byte \\(byte 3 of 5\\); $after_zero"
  "raw text ending in a zero byte|encode --key $off/rsa2048.pem --no-padding|zero-last||refuse:holds a zero byte \\(byte 5 of 5\\); $after_zero"
  "text too long|encode --key $off/rsa2048.pem|long||refuse:the text is 246 bytes"
  "raw block not below the modulus|encode --key $off/rsa2048.pem --no-padding|ones||refuse:not below the key's modulus"
  "key that does not match the text|decode --key $off/other.pub.pem|rsa2048.b64||refuse:block type 1 under this key|does not match the text"
  "raw block above the modulus|decode --key $off/rsa2048.pub.pem --no-padding|above-modulus.b64||refuse:not below the key's modulus"
  "Base64 in lines of 64|decode --key $off/rsa2048.pub.pem|wrapped.b64||refuse:join its lines into one"
  "Base64 in lines of 64, raw|decode --key $off/rsa2048.pub.pem --no-padding|wrapped.b64||refuse:join its lines into one"
  "space before the Base64|decode --key $off/rsa2048.pub.pem|space-before.b64||refuse:white space before"
  "space inside the Base64|decode --key $off/rsa2048.pub.pem|space-inside.b64||refuse:join its lines into one"
  "a byte outside the alphabet inside the Base64|decode --key $off/rsa2048.pub.pem|other-byte.b64||refuse:not Base64"
  "two line breaks after the Base64|decode --key $off/rsa2048.pub.pem|two-line-breaks.b64||refuse:join its lines into one"
  "CRLF after the Base64|decode --key $off/rsa2048.pub.pem|crlf.b64||decodes:hello"
  "Base64 without its padding|decode --key $off/rsa2048.pub.pem|unpadded.b64||decodes:hello"
  "Base64 without its padding, raw|decode --key $off/rsa1024.pub.pem --no-padding|unpadded-raw.b64||decodes:0hello"
  "a final group of one character|decode --key $off/rsa2048.pub.pem --no-padding|lone.b64||refuse:final group is one character"
  "a final group of one character, then padding|decode --key $off/rsa2048.pub.pem --no-padding|lone-padded.b64||refuse:final group is one character"
  "padding after a whole group|decode --key $off/rsa2048.pub.pem --no-padding|padding-after-a-group.b64||refuse:padding does not fill"
  "key file of more than 1 MiB|decode --key $off/over-mib.pub.pem|rsa2048.b64|bounded|refuse:cannot read the key file $off/over-mib.pub.pem: it holds more than 1 MiB"
  "key file of 1 MiB|decode --key $off/mib.pub.pem|rsa2048.b64|bounded|decodes:hello"
  "key file /dev/zero|decode --key /dev/zero|rsa2048.b64|bounded|refuse:cannot read the key file /dev/zero: it holds more than 1 MiB"
  "standard input of more than 1 MiB|decode --key $off/rsa2048.pub.pem|over-mib.b64|bounded|refuse:cannot read standard input: it holds more than 1 MiB"
  "standard input of 1 MiB|decode --key $off/rsa2048.pub.pem|mib.b64|bounded|refuse:decodes to 786432 bytes"
  "standard input /dev/zero|decode --key $off/rsa2048.pub.pem|zero|bounded|refuse:cannot read standard input: it holds more than 1 MiB"
  "options in another order|encode --no-padding --key $off/rsa2048.pem|0hello||encodes"
  "options in another order, decode|decode --no-padding --key $off/rsa2048.pub.pem|raw.b64||decodes:0hello"
  "--key=FILE|encode --key=$off/rsa2048.pem|hello||encodes"
  "--key=FILE, decode|decode --key=$off/rsa2048.pub.pem|rsa2048.b64||decodes:hello"
  "--key without its file|decode --key|rsa2048.b64||refuse:--key needs a file"
  "an unknown option|decode --key $off/rsa2048.pub.pem --padding|rsa2048.b64||refuse:unknown option --padding"
)
# shellcheck source=key_encodings.sh
. "$(dirname "$0")/key_encodings.sh"
locked=()
[ "$(id -u)" -eq 0 ] && locked=(setpriv "--bounding-set=-dac_override,-dac_read_search")
# The memory of a "bounded" row: room for the runtime and what a bounded read holds, where a read
# without bound fails at once. The address space (KiB) where the runtime starts in far less;
# Node.js and Go reserve much of it at start. The JVM reserves more address space than its heap
# needs, so its heap is bounded instead (the JVM says so in a line of its own, which is dropped).
declare -A memory=(
  [openssl]="ulimit -v 200000"
  [python]="ulimit -v 200000"
  [node]="ulimit -v 1500000"
  [php]="ulimit -v 200000"
  [java]="export JAVA_TOOL_OPTIONS=-Xmx64m"
  [go]="ulimit -v 1500000"
  [dotnet]="ulimit -v 300000"
  [kwrsa]="ulimit -v 200000"
)
# .NET reserves far more address space than it uses, as the JVM does: its heap is bounded instead.
[ "${KWRSA_DOTNET:-mono}" = dotnet ] && memory[dotnet]="export DOTNET_GCHeapHardLimit=0x4000000"
told() {  # told WORDS: refused, and the failure told in one line that says WORDS
  [ "$rc" -eq 1 ] && [ ! -s "$tmp/out" ] && [ "$(wc -l <"$tmp/err")" -eq 1 ] &&
    [[ "$(cat "$tmp/err")" == "$prefix"* ]] && grep -Eqi -- "$1" "$tmp/err"
}
back_from_library() {  # back_from_library INPUT ARGS...: the library decodes the output to INPUT
  local input=$1
  shift
  library "$tmp/out" decode "$@"
  [ "$lrc" -eq 0 ] && cmp -s "$tmp/lib" "$input"
}
# What a row must do, on $rc, $tmp/out and $tmp/err, the row's $input, $public and $flag.
refused_or_not_offered() { refused_as_not_offered || told "$1"; }
never_faulty() {
  told . || { [ "$rc" -eq 0 ] && back_from_library "$input" --key "$off/rsa2048.pub.pem" "${flag[@]}"; }
}
encodes() { [ "$rc" -eq 0 ] && back_from_library "$input" --key "$public" "${flag[@]}"; }
decodes() { [ "$rc" -eq 0 ] && cmp -s "$tmp/out" "$1"; }
refused_as_limit() {  # refused_as_limit WORDS: exit 2, saying WORDS and pointing to KWRSADll
  [ "$rc" -eq 2 ] && [ ! -s "$tmp/out" ] && grep -qF -- "$1" "$tmp/err" && grep -q KWRSADll "$tmp/err"
}
for row in "${offpath[@]}"; do
  IFS='|' read -r what arguments input how expect <<<"$row"
  read -r -a args <<<"$arguments"
  input=$off/$input
  case $how in
    locked) timeout -k 5 60 "${locked[@]}" "$run" "${args[@]}" <"$input" >"$tmp/out" 2>"$tmp/err" ;;
    tty) # the terminal gets the message (its lines end in CR LF); no prompt may wait on it
      : >"$tmp/out"
      command=$(printf '%q ' "$run" "${args[@]}")
      timeout -k 5 60 script -qec "$command <$(printf %q "$input") 2>&1" /dev/null </dev/null \
        >"$tmp/tty" ;;
    bounded)
      (eval "${memory[$name]}" && ulimit -f 16384 &&
        exec timeout -k 5 60 "$run" "${args[@]}" <"$input" >"$tmp/out" 2>"$tmp/err") ;;
    *) eval 'timeout -k 5 60 "$run" "${args[@]}" <"$input" >"$tmp/out" 2>"$tmp/err" '"$how" ;;
  esac
  rc=$?
  [ "$how" != tty ] || tr -d '\r' <"$tmp/tty" | grep -v '^$' >"$tmp/err"
  [ "$how" != bounded ] || sed -i '/^Picked up JAVA_TOOL_OPTIONS: /d' "$tmp/err"
  # The side, the padding and the key, in whatever order the options come.
  side=${args[0]} padding=pkcs1 flag=() key=
  for ((i = 1; i < ${#args[@]}; ++i)); do
    case ${args[i]} in
      --no-padding) padding=none flag=(--no-padding) ;;
      --key) key=${args[i + 1]:-} ;;
      --key=*) key=${args[i]#--key=} ;;
    esac
  done
  public=${key%.pem}.pub.pem
  limit=
  IFS=';' read -r -a entries <<<"${limits[$name]:-}"
  for entry in "${entries[@]}"; do [[ "$what" == "${entry%%:*}"* ]] && limit=${entry#*:}; done
  before=$failed
  if ! offered "$side" "$padding" any; then
    case $expect in
      refuse:*) check "off the path: $what: not offered" refused_or_not_offered "${expect#refuse:}" ;;
      *) check "off the path: $what: not offered" refused_as_not_offered ;;
    esac
  elif [ -n "$limit" ]; then
    check "off the path: $what: refused as the platform's limit" refused_as_limit "$limit"
  else
    case $expect in
      refuse:*) check "off the path: $what" told "${expect#refuse:}" ;;
      never-faulty) check "off the path: $what: refused, or a text that comes back" never_faulty ;;
      encodes) check "off the path: $what" encodes ;;
      decodes:*) check "off the path: $what" decodes "$off/${expect#decodes:}" ;;
    esac
  fi
  [ "$failed" -eq "$before" ] || echo "  exit $rc, said: $(head -c 600 "$tmp/err")"
done
# A counterpart that compiles builds anew for another version of its tools: a cache entry of one
# compiler's output is never run by another runtime. The tool that names the version (java's
# JDK by its path, go version, mono --version) is given another one by a wrapper.
declare -A versioned=([java]=java [go]=go [dotnet]=mono)
[ "${KWRSA_DOTNET:-mono}" = dotnet ] && versioned[dotnet]=dotnet
if [ -n "${versioned[$name]:-}" ]; then
  tool=${versioned[$name]}
  mkdir -p "$tmp/other-tools/bin"
  {
    echo '#!/bin/sh'
    echo 'case "$1" in version | --version | -version) echo "another version"; exit ;; esac'
    printf 'exec %q "$@"\n' "$(command -v "$tool")"
  } >"$tmp/other-tools/bin/$tool"
  chmod +x "$tmp/other-tools/bin/$tool"
  export GOCACHE=${GOCACHE:-${KWRSA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kwrsa}/peers/go-build-cache}
  # Both encode, or where the counterpart does not encode, both decode.
  does=(encode --key "$off/rsa2048.pem") given=$off/hello expected=$off/rsa2048.line
  offered encode pkcs1 any || does=(decode --key "$off/rsa2048.pub.pem") given=$off/rsa2048.b64 \
    expected=$off/hello
  for tools in own other; do
    path=$PATH
    [ "$tools" = other ] && path=$tmp/other-tools/bin:$PATH
    PATH=$path KWRSA_CACHE=$tmp/cache timeout -k 5 120 "$run" "${does[@]}" \
      <"$given" >"$tmp/out.$tools" 2>"$tmp/err"
  done
  built=("$tmp/cache/peers/$name"-*/.built)
  check "another version of $tool builds anew, and both ${does[0]}" \
    bash -c '[ "$1" -eq 2 ] && cmp -s "$2" "$4" && cmp -s "$3" "$4"' _ "${#built[@]}" \
    "$tmp/out.own" "$tmp/out.other" "$expected"
fi

# kwrsa is the library's own side: what follows holds the counterparts to it.
if [ "$name" = kwrsa ]; then
  finish "peer $name"
  exit
fi

for bits in 1024 2048 4096; do
  k=$((bits / 8))
  d=$tmp/$bits
  mkdir -p "$d"
  cp "$keys/rsa$bits.pem" "$d/pkcs1-private.pem"
  "$openssl" pkcs8 -topk8 -nocrypt -in "$d/pkcs1-private.pem" -out "$d/pkcs8.pem"
  "$openssl" rsa -in "$d/pkcs1-private.pem" -pubout -out "$d/spki.pem" 2>/dev/null
  "$openssl" rsa -in "$d/pkcs1-private.pem" -RSAPublicKey_out -out "$d/pkcs1-public.pem" 2>/dev/null
  # The texts: one byte, 0x01 to 0xFF, and the longest (k - 12 padded; k raw, whose first byte
  # 0x01 keeps it below the modulus). None holds a zero byte, which no side encodes.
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
