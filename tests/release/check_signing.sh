#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Signed releases, with a throwaway CA and code-signing certificate made here and thrown away
# after: the win32 bundle is made again with KWRSA_SIGN_PKCS12 and KWRSA_SIGN_PASSWORD_FILE set,
# from the release build tree that `cmake --workflow --preset release` left, by Debian's python3 as
# the release makes it. Then
#   - osslsigncode verifies KWRSADll.dll and kwrsa.exe against the CA (and refuses the unsigned
#     ones, so that the check can fail);
#   - their signatures removed, both are the unsigned bundle's files byte for byte;
#   - SHA256SUMS and the SBOM describe the signed files, and README.txt says that it is signed;
#   - the signed kwrsa.exe check passes against the signed DLL under Wine.
set -uo pipefail
cd "$(dirname "$0")/../.."
export HOME="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"
version=$(sed -n 's/^project(KWRSADll VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=KWRSADll-$version-win32
work=$(mktemp -d "${TMPDIR:-/tmp}/kwrsa-signing.XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck source=../support/checks.sh
. tests/support/checks.sh

[ -f "dist/$name.zip" ] || { fail "dist/$name.zip is missing: run cmake --workflow --preset release"; finish signing; exit; }

# The throwaway CA and signer.
cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
  -subj "/CN=KWRSADll throwaway test CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
  -subj "/CN=KWRSADll throwaway test signer" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile signer.ext -out signer.pem 2>/dev/null
head -c 24 /dev/urandom | base64 >password
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -out signer.p12 \
  -passout file:password
cd - >/dev/null

mkdir -p "$work/dist"
KWRSA_SIGN_PKCS12=$work/signer.p12 KWRSA_SIGN_PASSWORD_FILE=$work/password \
  /usr/bin/python3 scripts/make-bundle.py --target win32 --build "$PWD/build/release/win32" --source "$PWD" \
    --version "$version" --out "$work/dist" --dlltool "$(command -v llvm-dlltool)" >/dev/null ||
  { fail "the signed bundle could not be made"; finish signing; exit; }
unzip -q "$work/dist/$name.zip" -d "$work/signed"
unzip -q "dist/$name.zip" -d "$work/unsigned"
signed=$work/signed/$name
unsigned=$work/unsigned/$name

for f in KWRSADll.dll kwrsa.exe; do
  osslsigncode verify -CAfile "$work/ca.pem" -in "$signed/$f" >"$work/verify.log" 2>&1 &&
    ok "$f: its Authenticode signature (SHA-256) verifies against the CA" ||
    fail "$f: osslsigncode verify: $(tail -n 5 "$work/verify.log")"
  osslsigncode verify -CAfile "$work/ca.pem" -in "$unsigned/$f" >/dev/null 2>&1 &&
    fail "$f: the unsigned file verifies too" || ok "$f: the unsigned file does not verify"
  osslsigncode remove-signature -in "$signed/$f" -out "$work/removed-$f" >/dev/null 2>&1
  cmp -s "$work/removed-$f" "$unsigned/$f" &&
    ok "$f: with its signature removed, it is the unsigned bundle's file byte for byte" ||
    fail "$f: with its signature removed, it differs from the unsigned bundle's file"
done
# README.txt says which: this bundle is signed.
tr -d '\r' <"$signed/README.txt" | tr '\n' ' ' | grep -q "KWRSADll.dll and kwrsa.exe of this bundle carry an  *Authenticode signature (SHA-256)" &&
  ! grep -q "not signed" "$signed/README.txt" &&
  ok "the signed bundle's README.txt says that it is signed" ||
  fail "the signed bundle's README.txt does not say that it is signed"
out=$(python3 tests/release/check_text_layout.py "$signed/README.txt") && ok "signed bundle: $out" ||
  fail "signed bundle: $out"
(cd "$signed" && sha256sum --quiet -c SHA256SUMS) && ok "the signed bundle's SHA256SUMS checks" ||
  fail "the signed bundle's SHA256SUMS does not check"
out=$(python3 tests/release/check_sbom_hashes.py "$signed") && ok "signed bundle: $out" ||
  fail "signed bundle: $out"

export WINEDEBUG=-all WINEPREFIX=${KWRSA_WINEPREFIX:-$HOME/.cache/kwrsa/wine}
# One Wine server for the Wine run, ended (if this script started it) by its process id.
if bash scripts/wineserver.sh start "$work/wineserver.state"; then
  trap 'bash scripts/wineserver.sh stop "$work/wineserver.state"; rm -rf "$work"' EXIT
else
  fail "no Wine server for $WINEPREFIX"
fi
out=$(cd "$signed" && timeout -k 10 300 wine kwrsa.exe check 2>&1)
grep -q "^check: [0-9]* passed, 0 failed" <<<"$out" &&
  ok "the signed kwrsa.exe check passes against the signed DLL under Wine" ||
  fail "the signed bundle's kwrsa.exe check: $out"
finish signing
