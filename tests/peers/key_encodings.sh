# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
# The table of key encodings, sourced by test_peer.sh: rsa2048.pem's four forms (PKCS #1 and
# PKCS #8 private, SubjectPublicKeyInfo and PKCS #1 public) with one thing changed in their DER
# each (key_encodings.py writes them into $off), as rows of the table off the path. What each
# row must do is what the library does with it (OpenSSL's DER reader takes BER's lengths, a
# non-minimal or negative INTEGER read as its bytes, bytes after the key, and algorithm
# parameters left out, PKCS #8's attributes, a BIT STRING's unused bits dropped; it refuses an
# INTEGER more than the key's, an element more than the wrapper's, a BIT STRING of more than 7
# unused bits and a version in more bytes than it needs): every side must do the same, taking
# the key as the library takes it or refusing it in one line.
"$openssl" rsa -in "$off/rsa2048.pem" -outform DER -traditional -out "$tmp/pkcs1-private.der" 2>/dev/null
"$openssl" pkcs8 -topk8 -nocrypt -in "$off/rsa2048.pem" -outform DER -out "$tmp/pkcs8.der"
"$openssl" rsa -in "$off/rsa2048.pem" -pubout -outform DER -out "$tmp/spki.der" 2>/dev/null
"$openssl" rsa -in "$off/rsa2048.pem" -RSAPublicKey_out -outform DER -out "$tmp/pkcs1-public.der" 2>/dev/null
python3 "$(dirname "${BASH_SOURCE[0]}")/key_encodings.py" "$off" "$tmp/pkcs1-private.der" \
  "$tmp/pkcs8.der" "$tmp/spki.der" "$tmp/pkcs1-public.der"
unreadable="could not be read as a key"
for form in pkcs1-private pkcs8 spki pkcs1-public; do
  side=encode input=hello taken=encodes
  case $form in spki | pkcs1-public) side=decode input=rsa2048.b64 taken=decodes:hello ;; esac
  variants=(extra-integer non-minimal-integer indefinite-length long-form-length negative-modulus
            trailing-bytes)
  case $form in pkcs8 | spki) variants+=(indefinite-length-outside parameters-absent
                                         element-after two-parameters) ;; esac
  case $form in
    pkcs8) variants+=(version-in-two-bytes attributes) ;;
    spki) variants+=(unused-bits-8 unused-bits-1) ;;
  esac
  for variant in "${variants[@]}"; do
    expect=$taken
    case $variant in
      extra-integer | element-after | two-parameters | version-in-two-bytes | unused-bits-8)
        expect="refuse:$unreadable" ;;
      unused-bits-1) expect="refuse:its public exponent is 65536," ;;
    esac
    file=$off/$form-$variant.pem
    cp "$off/rsa2048.pub.pem" "${file%.pem}.pub.pem"  # for "encodes"
    offpath+=("key encoding $form, $variant|$side --key $file|$input||$expect")
  done
done
