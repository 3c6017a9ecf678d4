#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The kwrsa command as a user runs it: test_kwrsa.sh KWRSA OPENSSL KEYS [EMULATOR], KEYS the
# fixed test-only keys (tests/data/keys), EMULATOR the words that run kwrsa.exe (Wine),
# "|"-separated.
set -uo pipefail
kwrsa_path=$1
openssl=$2
keys=$3
IFS='|' read -r -a emulator <<<"${4:-}"
kwrsa() { "${emulator[@]}" "$kwrsa_path" "$@"; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Wine gives a Windows program the Unix command line as Unicode, read in the locale's character
# set: UTF-8 here, as on Linux (in the C locale it keeps seven bits of each byte).
export LC_ALL=C.UTF-8
# A folder of this run's own, for what kwrsa writes or looks for where it runs (a NAME without
# a folder): never ctest's working folder, where a faulty build's files would stay.
cd "$tmp" || exit 1
# shellcheck source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"

# other.pem's modulus is above key.pem's: a text made with key.pem is below it, so that the
# only cause of a failed decode with other.pub.pem is a key that does not match.
cp "$keys/rsa2048.pem" "$tmp/key.pem"
cp "$keys/other.pem" "$tmp/other.pem"
"$openssl" rsa -in "$tmp/key.pem" -pubout -out "$tmp/pub.pem" 2>/dev/null
"$openssl" rsa -in "$tmp/other.pem" -pubout -out "$tmp/other.pub.pem" 2>/dev/null

b64=$(kwrsa encode --key "$tmp/key.pem" "hello world")
check "encode prints 344 characters" [ "${#b64}" -eq 344 ]
check "decode gives the text back" [ "$(kwrsa decode --key "$tmp/pub.pem" "$b64")" = "hello world" ]
check "encode reads standard input" [ "$(printf 'hello world' | kwrsa encode --key "$tmp/key.pem")" = "$b64" ]
check "decode reads standard input" [ "$(echo "$b64" | kwrsa decode --key "$tmp/pub.pem")" = "hello world" ]

# The standard streams are the bytes: a file goes through encode and decode unchanged, its line
# breaks and their CRs included, and encode's block is the one openssl makes of the same file.
streams=(
  "crlf|line one\r\nline two\r\n"
  "final line break|one line\n"
  "two final line breaks|one line\n\n"
  "no final line break|one line"
  "lone CR and Ctrl-Z|a\rb\032c"
  "empty text|"
)
for row in "${streams[@]}"; do
  IFS='|' read -r name bytes <<<"$row"
  printf "$bytes" >"$tmp/in"
  for form in padded --no-padding; do
    kwrsa encode --key "$tmp/key.pem" ${form/padded/} <"$tmp/in" >"$tmp/in.$form"
    kwrsa decode --key "$tmp/pub.pem" ${form/padded/} <"$tmp/in.$form" >"$tmp/back"
    check "round trip $form: $name" cmp -s "$tmp/in" "$tmp/back"
  done
  check "encode of standard input is openssl's block: $name" \
    [ "$("$openssl" pkeyutl -sign -inkey "$tmp/key.pem" -in "$tmp/in" | base64 -w0)" = "$(cat "$tmp/in.padded")" ]
done
# The empty text as TEXT: openssl's block of no bytes, which decodes to no bytes, both ways.
empty_b64=$(kwrsa encode --key "$tmp/key.pem" "")
check "encode of the empty TEXT is openssl's block of no bytes" \
  [ "$("$openssl" pkeyutl -sign -inkey "$tmp/key.pem" -in /dev/null | base64 -w0)" = "$empty_b64" ]
for form in padded --no-padding; do
  kwrsa decode --key "$tmp/pub.pem" ${form/padded/} "$(kwrsa encode --key "$tmp/key.pem" ${form/padded/} "")" >"$tmp/empty.back"
  rc=$?
  check "the empty TEXT $form decodes to no bytes" bash -c '[ "$1" -eq 0 ] && [ ! -s "$2" ]' _ "$rc" "$tmp/empty.back"
done
# A block that a peer made of bytes with zeros in them decodes to those bytes.
printf 'ab\0cd\0' >"$tmp/zeros"
"$openssl" pkeyutl -sign -inkey "$tmp/key.pem" -in "$tmp/zeros" | base64 -w0 >"$tmp/zeros.b64"
kwrsa decode --key "$tmp/pub.pem" <"$tmp/zeros.b64" >"$tmp/zeros.back"
check "decode writes zero bytes too" cmp -s "$tmp/zeros" "$tmp/zeros.back"
printf 'ab\0cd' >"$tmp/zero.txt"
err=$(kwrsa encode --key "$tmp/key.pem" <"$tmp/zero.txt" 2>&1 >"$tmp/zero.out")
check "a text with a zero byte is refused, and where it is said" \
  bash -c '[[ "$1" == *"holds a zero byte (byte 3 of 5)"* && ! -s "$2" ]]' _ "$err" "$tmp/zero.out"

# The same block as the openssl command line makes.
printf 'hello world' > "$tmp/text"
check "encode matches openssl pkeyutl" \
  [ "$("$openssl" pkeyutl -sign -inkey "$tmp/key.pem" -in "$tmp/text" | base64 -w0)" = "$b64" ]

raw=$(kwrsa encode --key "$tmp/key.pem" --no-padding "0raw")
check "raw round trip" [ "$(kwrsa decode --key "$tmp/pub.pem" --no-padding "$raw")" = "0raw" ]
check "--key=FILE is --key FILE" [ "$(kwrsa encode --key="$tmp/key.pem" "hello world")" = "$b64" ]

# Inputs past one read of 64 KiB, and up to kwrsa's bound of 1 MiB: a key after notes (lines of
# 64 "#"), a text on standard input.
notes() { yes '################################################################' | head -c "$(($1 - 1))"; echo; }
{ notes 70000; cat "$tmp/key.pem"; } >"$tmp/key.after-notes.pem"
check "a key file after 70 KB of notes" [ "$(kwrsa encode --key "$tmp/key.after-notes.pem" "hello world")" = "$b64" ]
{ notes $((1048576 - $(stat -c %s "$tmp/key.pem"))); cat "$tmp/key.pem"; } >"$tmp/key.mib.pem"
check "a key file of 1 MiB, the key at its end" [ "$(kwrsa encode --key "$tmp/key.mib.pem" "hello world")" = "$b64" ]
{ printf '#'; cat "$tmp/key.mib.pem"; } >"$tmp/key.over.pem"
head -c 70000 /dev/zero | tr '\0' x >"$tmp/text.70000"
head -c 1048576 /dev/zero | tr '\0' x >"$tmp/text.mib"
{ printf x; cat "$tmp/text.mib"; } >"$tmp/text.over"
# The largest key OpenSSL takes: its Base64 text of 2732 characters and its block of 2048 bytes
# fit kwrsa's buffers.
cp "$keys/rsa16384.pem" "$tmp/key16384.pem"
"$openssl" rsa -in "$tmp/key16384.pem" -pubout -out "$tmp/pub16384.pem" 2>/dev/null
b64_16384=$(kwrsa encode --key "$tmp/key16384.pem" "sixteen thousand")
check "a 16384-bit key: 2732 characters, and the text back" \
  bash -c '[ "${#1}" -eq 2732 ] && [ "$2" = "sixteen thousand" ]' _ "$b64_16384" \
  "$(kwrsa decode --key "$tmp/pub16384.pem" "$b64_16384")"
raw_16384=$(kwrsa encode --no-padding --key "$tmp/key16384.pem" "0raw")
check "a 16384-bit key, raw" [ "$(kwrsa decode --no-padding --key "$tmp/pub16384.pem" "$raw_16384")" = "0raw" ]

fails_with_message() {  # fails_with_message ARGS...: exit 1 and a message on standard error
  local err
  err=$(kwrsa "$@" 2>&1 >/dev/null </dev/null)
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
version=$(kwrsa --version)
check "--version names kwrsa's version and its OpenSSL" \
  bash -c '[[ "$1" =~ ^kwrsa\ [0-9]+\.[0-9]+\.[0-9]+ && "$1" == *"OpenSSL 3."* ]]' _ "$version"
# What the build wrote of its checkout (KWRSA_SOURCE_COMMIT_FILE: the words, then the commit,
# or "none" or "unread"): kwrsa says those words, and the commit is one of the project's tree
# (the keys' folder is in it).
if [ -n "${KWRSA_SOURCE_COMMIT_FILE:-}" ]; then
  { read -r built_words; read -r built_commit; } <"$KWRSA_SOURCE_COMMIT_FILE"
  check "--version names the commit and the state it was built from" \
    bash -c '[[ "$1" == "kwrsa "*" ($2)" ]] && { [[ "$3" =~ ^(none|unread)$ ]] || git -C "$4" cat-file -e "$3^{commit}"; }' \
    _ "${version%%$'\n'*}" "$built_words" "$built_commit" "$keys"
fi
help=$(kwrsa --help)
# Texts that look like options, after "--", and the blocks openssl makes of them.
signed() { printf '%s' "$1" | "$openssl" pkeyutl -sign -inkey "$tmp/key.pem" | base64 -w0; }
minus_five=$(signed -5)
dashed_help=$(signed --help)
# Text as Windows users make it: a TEXT and file names beyond ASCII, taken in UTF-8 as on Linux
# (kwrsa.exe reads the Unicode command line), and files saved in a Unicode encoding with its
# byte-order mark first, as PowerShell saves them (Windows PowerShell's > as UTF-16LE).
cp "$tmp/key.pem" "$tmp/κλειδί.pem"  # beyond Windows-1252, the ANSI code page under Wine
# Each is refused, and named (rows of the causes table below), but a key file with UTF-8's mark.
marked=()
for form in 'UTF-8|EF BB BF' 'UTF-16LE|FF FE' 'UTF-16BE|FE FF' 'UTF-32LE|FF FE 00 00' 'UTF-32BE|00 00 FE FF'; do
  IFS='|' read -r encoding mark <<<"$form"
  bytes=$(printf '\\x%s' $mark)
  { printf "$bytes"; echo "$b64" | iconv -f UTF-8 -t "$encoding"; } >"$tmp/b64.$encoding"
  { printf "$bytes"; printf 'héllo' | iconv -f UTF-8 -t "$encoding"; } >"$tmp/text.$encoding"
  for key in key pub; do
    { printf "$bytes"; iconv -f UTF-8 -t "$encoding" "$tmp/$key.pem"; } >"$tmp/$key.$encoding.pem"
  done
  told="$encoding text (it begins with the byte-order mark $mark"
  marked+=("Base64 saved as $encoding|decode --key $tmp/pub.pem|the input is $told|$tmp/b64.$encoding"
           "a text saved as $encoding|encode --key $tmp/key.pem|standard input is $told|$tmp/text.$encoding")
  [ "$encoding" = UTF-8 ] ||
    marked+=("a private key file saved as $encoding|encode --key $tmp/key.$encoding.pem hi|$tmp/key.$encoding.pem is $told"
             "a public key file saved as $encoding|decode --key $tmp/pub.$encoding.pem $b64|$tmp/pub.$encoding.pem is $told")
done
signed_hi=$(signed hi)
cp "$tmp/key.pem" "$tmp/a=b.pem"
# Each row: name, arguments, exit code, the stream that speaks (out or err), its first line (a CR
# at its end aside: under Wine standard error is text); the other stream stays empty.
usages=(
  "no arguments||1|err|usage: kwrsa <command> [options]"
  "--help|--help|0|out|usage: kwrsa <command> [options]"
  "--version|--version|0|out|${version%%$'\n'*}"
  "encode --help|encode --help|0|out|usage: kwrsa encode --key PRIVATE.pem [--no-padding] [TEXT]"
  "decode --help after an option|decode --key $tmp/none.pem --help|0|out|usage: kwrsa decode --key PUBLIC.pem [--no-padding] [BASE64]"
  "keygen --help|keygen --help|0|out|usage: kwrsa keygen [--bits N] NAME"
  "check --help|check --help|0|out|usage: kwrsa check [LIBRARY]"
  "demo --help|demo --help|0|out|usage: kwrsa demo"
  "--key with no file after it|encode --key|1|err|kwrsa: --key needs a file (see kwrsa encode --help)"
  "--key= with no file|encode --key= hi|1|err|kwrsa: --key needs a file (see kwrsa encode --help)"
  "no --key|encode hi|1|err|kwrsa: --key is required (see kwrsa encode --help)"
  "two inputs|decode --key $tmp/pub.pem one two|1|err|kwrsa: more than one input given (see kwrsa decode --help)"
  "-- ends the options|encode --key $tmp/key.pem -- -5|0|out|$minus_five"
  "-- ends the options, --help after it is the text|encode --key $tmp/key.pem -- --help|0|out|$dashed_help"
  "a TEXT beyond ASCII is its UTF-8 bytes|encode --key $tmp/key.pem héllo|0|out|$(signed héllo)"
  "a TEXT beyond ASCII, decoded: its UTF-8 bytes|decode --key $tmp/pub.pem $(signed héllo)|0|out|héllo"
  "a key file named beyond ASCII|encode --key $tmp/κλειδί.pem hi|0|out|$(signed hi)"
  "keygen, a NAME beyond ASCII|keygen $tmp/clé|0|out|wrote $tmp/clé.private.pem (the private key: keep it to yourself) and $tmp/clé.public.pem (2048 bits)"
  "a private key file with UTF-8's byte-order mark|encode --key $tmp/key.UTF-8.pem hi|0|out|$(signed hi)"
  "a public key file with UTF-8's byte-order mark|decode --key $tmp/pub.UTF-8.pem $b64|0|out|hello world"
  "--key given twice|encode --key $tmp/key.pem --key $tmp/other.pem hi|1|err|kwrsa: --key given twice (see kwrsa encode --help)"
  "--key= and --key given|decode --key=$tmp/pub.pem --key $tmp/pub.pem $b64|1|err|kwrsa: --key given twice (see kwrsa decode --help)"
  "--no-padding given twice|encode --no-padding --key $tmp/key.pem --no-padding 0hi|1|err|kwrsa: --no-padding given twice (see kwrsa encode --help)"
  "--bits given twice|keygen --bits 2048 --bits 3072 $tmp/twice|1|err|kwrsa: keygen: --bits given twice (see kwrsa keygen --help)"
  "keygen --bits=N|keygen --bits=3072 $tmp/equals|0|out|wrote $tmp/equals.private.pem (the private key: keep it to yourself) and $tmp/equals.public.pem (3072 bits)"
  "keygen, two names|keygen $tmp/one $tmp/two|1|err|kwrsa: keygen: one NAME only (see kwrsa keygen --help)"
  "keygen, no name|keygen --bits 2048|1|err|kwrsa: keygen: NAME is required (see kwrsa keygen --help)"
  "keygen, unknown option|keygen -x $tmp/x|1|err|kwrsa: keygen: unknown option -x (see kwrsa keygen --help)"
  "demo with a word after it|demo x|1|err|kwrsa: demo takes no arguments (see kwrsa demo --help)"
  "--version with a word after it|--version x|1|err|kwrsa: --version takes no arguments (see kwrsa --help)"
  "--help with a word after it|--help x|1|err|kwrsa: --help takes no arguments (see kwrsa --help)"
  "check with two libraries|check a b|1|err|kwrsa: one LIBRARY only (see kwrsa check --help)"
  "check, unknown option|check --fast|1|err|kwrsa: unknown option --fast (see kwrsa check --help)"
  "-h|-h|0|out|usage: kwrsa <command> [options]"
  "keygen -: - is a NAME|keygen -|0|out|wrote -.private.pem (the private key: keep it to yourself) and -.public.pem (2048 bits)"
  "--key=FILE, an = in FILE|encode --key=$tmp/a=b.pem hi|0|out|$signed_hi"
  "--no-padding=VALUE|encode --no-padding=yes --key $tmp/key.pem 0hi|1|err|kwrsa: --no-padding takes no value (see kwrsa encode --help)"
)
for row in "${usages[@]}"; do
  IFS='|' read -r name args want_rc stream want <<<"$row"
  # shellcheck disable=SC2086
  kwrsa $args >"$tmp/usage.out" 2>"$tmp/usage.err" </dev/null
  rc=$?
  quiet=err
  [ "$stream" = err ] && quiet=out
  check "usage: $name" bash -c '[ "$1" -eq "$2" ] && [ "$(head -n 1 "$3" | tr -d "\r")" = "$4" ] && [ ! -s "$5" ] ||
                                { echo "  exit $1, said: $(head -n 1 "$3")$(head -n 1 "$5")"; false; }' \
    _ "$rc" "$want_rc" "$tmp/usage.$stream" "$want" "$tmp/usage.$quiet"
done
check "keygen: a NAME beyond ASCII names its files so" bash -c '[ -s "$1.private.pem" ] && [ -s "$1.public.pem" ]' _ "$tmp/clé"
if [ "${#emulator[@]}" -gt 0 ]; then  # as a user types it, in Wine's cmd
  check "cmd: a TEXT beyond ASCII typed in cmd is its UTF-8 bytes" \
    [ "$("${emulator[@]}" cmd /c "$kwrsa_path" encode --key "$tmp/key.pem" héllo | tr -d '\r')" = "$(signed héllo)" ]
fi
mkdir "$tmp/κλειδί"
library=KWRSADll.so
[ "${#emulator[@]}" -gt 0 ] && library=KWRSADll.dll
cp "$(dirname "$kwrsa_path")/$library" "$tmp/κλειδί/"
out=$(kwrsa check "$tmp/κλειδί/$library" 2>&1 | tr -d '\r')
rc=${PIPESTATUS[0]}
check "check: a LIBRARY in a folder named beyond ASCII loads, and its path is told in UTF-8" \
  bash -c '[ "$2" -eq 0 ] && grep -q "^library: .*κλειδί.KWRSADll\." <<<"$1" || { echo "  said ($2): $(head -n 3 <<<"$1")"; false; }' _ "$out" "$rc"
check "--help lists the commands" bash -c '[[ "$1" == *"encode --key"* && "$1" == *demo* && "$1" == *"keygen [--bits N] NAME"* ]]' _ "$help"
check "keygen --help ends with --help's paragraph on how options are written" \
  bash -c 'options=${1#*$'"'\n\n'"'Each option}; options=${options%%$'"'\n'"'TEXT and BASE64*}
           [[ "$2" == *$'"'\n\n'"'"Each option$options" && "$options" == *"--bits=N"* ]]' _ "$help" "$(kwrsa keygen --help | tr -d '\r')"

# keygen: the two files, their modes and forms, and a round trip through the library.
(cd "$tmp" && kwrsa keygen made >/dev/null)
check "keygen writes a PKCS #8 private key" grep -q -- "-----BEGIN PRIVATE KEY-----" "$tmp/made.private.pem"
check "keygen writes a SubjectPublicKeyInfo public key" grep -q -- "-----BEGIN PUBLIC KEY-----" "$tmp/made.public.pem"
check "keygen's files end in a line break" \
  bash -c '[ "$(tail -c 1 "$1.private.pem" | od -An -c)" = "$(tail -c 1 "$1.public.pem" | od -An -c)" ] && [ "$(tail -c 1 "$1.public.pem" | od -An -tx1)" = " 0a" ]' _ "$tmp/made"
if [ "${#emulator[@]}" -eq 0 ]; then  # Windows has no such modes
  check "the private key is readable by its owner alone" [ "$(stat -c %a "$tmp/made.private.pem")" = 600 ]
fi
# On Windows, the access lists as the system reads them back (KWRSA_FILE_ACL: tests/tools/file_acl.c).
# Wine keeps no list of its own: it turns the one a file is made with into a Unix mode (the
# private key's, whose one entry is the user's, into 0750, so that the file's Unix group may read
# it), and reads back SYSTEM, the user and Everyone as those bits allow, the group never. So
# under Wine these rows check the entries read back, which tell the private key's list from a
# file's that takes its folder's rights (the public key here), and not who may read the file.
if [ -n "${KWRSA_FILE_ACL:-}" ]; then
  if [ "${#emulator[@]}" -gt 0 ]; then
    mode=$(stat -c %a "$tmp/made.private.pem")
    check "under Wine the private key's Unix mode is 0750: its group may read it ($mode)" [ "$mode" = 750 ]
  fi
  acl() { "${emulator[@]}" "$KWRSA_FILE_ACL" "$@" | tr -d '\r'; }
  private_acl=$(acl "$tmp/made.private.pem")
  public_acl=$(acl "$tmp/made.public.pem")
  user=$(sed -n 's/^user //p' <<<"$private_acl")
  grants_user() { [ -n "$user" ] && grep -q "^allow $user 0x001f01ff" <<<"$1"; }
  # An entry that allows anyone but the user or, under Wine, SYSTEM (S-1-5-18).
  lets_others_in() { grep '^allow' <<<"$1" | grep -qv -e "^allow $user " -e '^allow S-1-5-18 '; }
  keeps_others_out() { ! lets_others_in "$1"; }
  check "the private key's access list grants the user full access: $(echo $private_acl)" \
    grants_user "$private_acl"
  check "the private key's access list lets no one else in" keeps_others_out "$private_acl"
  # The same reading tells a file that others may read: the public key's, made with the
  # default rights (mode 0644 under Wine).
  check "the public key's access list lets others in: $(echo $public_acl)" \
    lets_others_in "$public_acl"
fi
check "keygen makes the public exponent 65537" bash -c "'$openssl' pkey -in '$tmp/made.private.pem' -noout -text | grep -qx 'publicExponent: 65537 (0x10001)'"
check "keygen makes 2048 bits by default" bash -c "'$openssl' pkey -in '$tmp/made.private.pem' -noout -text | grep -q '2048 bit'"
check "the key pair goes through the library" \
  [ "$(kwrsa decode --key "$tmp/made.public.pem" "$(kwrsa encode --key "$tmp/made.private.pem" "made here")")" = "made here" ]
check "the pair matches" [ "$("$openssl" pkey -in "$tmp/made.private.pem" -pubout)" = "$(cat "$tmp/made.public.pem")" ]
(cd "$tmp" && kwrsa keygen --bits 3072 big >/dev/null)
check "--bits sets the size" bash -c "'$openssl' pkey -in '$tmp/big.private.pem' -noout -text | grep -q '3072 bit'"
(cd "$tmp" && kwrsa keygen --bits 2048 least >/dev/null)
check "--bits 2048, the least, is taken" bash -c "'$openssl' pkey -in '$tmp/least.private.pem' -noout -text | grep -q '2048 bit'"
for bits in 1024 2047 16385 abc "" 3072x; do
  check "--bits '$bits' is refused" fails_with_message keygen --bits "$bits" "$tmp/refused"
done
check "a refused size writes nothing" bash -c "! ls '$tmp'/refused* 2>/dev/null"
echo keep > "$tmp/taken.public.pem"
check "keygen never overwrites" fails_with_message keygen "$tmp/taken"
check "the existing file is untouched" [ "$(cat "$tmp/taken.public.pem")" = keep ]
check "nothing else was written" [ ! -e "$tmp/taken.private.pem" ]
check "keygen needs a NAME" fails_with_message keygen
# A NAME that ends in a folder would write files named only ".private.pem" into it.
mkdir "$tmp/sub"
for name in "" "$tmp/sub/" "$tmp/sub/." "$tmp/sub/.."; do
  check "keygen: NAME '$name' names no file, and is refused" fails_with_message keygen "$name"
done
check "keygen: a refused NAME writes nothing" bash -c '! ls -a "$1" | grep -q pem && [ ! -e .private.pem ] && [ ! -e .public.pem ]' _ "$tmp/sub"
check "check: an empty LIBRARY is refused, not taken for kwrsa itself" fails_with_message check ""
# OpenSSL makes a key of an odd size one bit less: keygen says the size it made.
out=$(cd "$tmp" && kwrsa keygen --bits 2049 odd)
check "keygen --bits 2049 says the size made, 2048" \
  bash -c '[[ "$1" == *"(2048 bits)"* ]] && "$2" pkey -in "$3" -noout -text | grep -q "2048 bit" || { echo "  said: $1"; false; }' \
  _ "$out" "$openssl" "$tmp/odd.private.pem"
if [ "${#emulator[@]}" -eq 0 ]; then
  # kwrsa alone in a folder, without the library: what needs no library still works.
  mkdir "$tmp/alone"
  cp "$kwrsa_path" "$tmp/alone/"
  check "keygen needs no library" bash -c '"$1/kwrsa" keygen "$1/k" >/dev/null && [ -s "$1/k.private.pem" ]' _ "$tmp/alone"
  err=$("$tmp/alone/kwrsa" frobnicate 2>&1)
  check "an unknown command is told as one, before the library is loaded" \
    [ "$err" = 'kwrsa: unknown command "frobnicate" (see kwrsa --help)' ]
  (cd "$tmp" && umask 0777 && kwrsa keygen masked >/dev/null)
  check "keygen: the private key's mode is 0600 whatever the umask" \
    bash -c '[ "$(stat -c %a "$1.private.pem")" = 600 ]' _ "$tmp/masked"
fi
# keygen_refused WHAT WANT COMMAND...: COMMAND (a keygen) exits 1, and what it says on standard
# error is WANT (a CR at its end aside: under Wine standard error is text).
keygen_refused() {
  local what=$1 want=$2 err rc
  shift 2
  err=$("$@" 2>&1 >/dev/null </dev/null)
  rc=$?
  check "keygen: $what" bash -c '[[ $1 -eq 1 && "$2" == "$3" ]] || { echo "  said ($1): $2"; false; }' \
    _ "$rc" "${err%$'\r'}" "$want"
}
# nothing_of NAME: no key file and no temporary file of NAME.
nothing_of() { ! ls "$1".*.pem "$1".*.partial 2>/dev/null; }
# What stands in a key's place is told as what it is, and left as it was.
mkdir "$tmp/folder-in-place.private.pem"
keygen_refused "a folder in the private key's place is told as one" \
  "kwrsa: keygen: $tmp/folder-in-place.private.pem exists: it is a folder; nothing was written" \
  kwrsa keygen "$tmp/folder-in-place"
check "keygen: the folder is left as it was, and no key written" \
  bash -c '[ -d "$1.private.pem" ] && [ ! -e "$1.public.pem" ] && ! ls "$1".*.partial 2>/dev/null' _ "$tmp/folder-in-place"

# Linux: a key file is made without a name (O_TMPFILE) and named once it is whole, where the file
# system makes such files; elsewhere, and on Windows, it is written to NAME.private.pem.partial
# (or .public.pem.partial) first. The rows of that way run under Wine, and natively where the
# file system makes no unnamed files or as if it made none (KWRSA_FS_LACKS_SHIM:
# tests/tools/fs_lacks.c; not under the sanitizers).
unnamed=
named=()
if [ "${#emulator[@]}" -gt 0 ]; then
  named=(kwrsa)
elif python3 -c 'import os, sys; os.close(os.open(sys.argv[1], os.O_TMPFILE | os.O_WRONLY, 0o600))' "$tmp" 2>/dev/null; then
  unnamed=yes
  [ -n "${KWRSA_FS_LACKS_SHIM:-}" ] &&
    named=(env LD_PRELOAD="$KWRSA_FS_LACKS_SHIM" KWRSA_FS_LACKS=tmpfile "$kwrsa_path")
else
  named=("$kwrsa_path")
fi
# killed COMMAND...: COMMAND under a file size limit of 1 KiB, which kills it (SIGXFSZ at its
# default) at its first write past it: a private key's file is some 1700 bytes.
killed() {
  python3 -c 'import os, resource, signal, sys
signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024))
os.execvp(sys.argv[1], sys.argv[1:])' "$@" >/dev/null 2>&1
}
# cut_short COMMAND...: COMMAND under the same limit, SIGXFSZ ignored, so that the write fails.
cut_short() { (trap '' XFSZ; ulimit -f 1; "$@" 2>&1 >/dev/null </dev/null); }
if [ -n "$unnamed" ]; then
  killed "$kwrsa_path" keygen "$tmp/killed"
  rc=$?
  check "keygen: killed as it writes, it leaves no file (exit $rc)" \
    bash -c '[ "$1" -eq 153 ] && ! ls "$2".* 2>/dev/null' _ "$rc" "$tmp/killed"
  err=$(cut_short "$kwrsa_path" keygen "$tmp/short")
  rc=$?
  check "keygen: a write cut short says why, and leaves no file" \
    bash -c '[[ $1 -eq 1 && "$2" == "kwrsa: keygen: cannot write $3.private.pem: File too large" ]] && ! ls "$3".* 2>/dev/null || { echo "  said ($1): $2"; false; }' \
    _ "$rc" "$err" "$tmp/short"
  echo stale >"$tmp/unnamed.private.pem.partial"
  check "keygen: a file of the temporary's name is no obstacle to a file made without one" \
    bash -c '"$1" keygen "$2" >/dev/null && [ "$(cat "$2.private.pem.partial")" = stale ] && [ -s "$2.private.pem" ] && [ -s "$2.public.pem" ]' \
    _ "$kwrsa_path" "$tmp/unnamed"
  if [ -n "${KWRSA_FS_LACKS_SHIM:-}" ]; then
    keygen_refused "a file system without hard links is told in the system's words" \
      "kwrsa: keygen: cannot create $tmp/nolinks.public.pem: Operation not permitted; nothing was written" \
      env LD_PRELOAD="$KWRSA_FS_LACKS_SHIM" KWRSA_FS_LACKS=links "$kwrsa_path" keygen "$tmp/nolinks"
    check "keygen: without hard links, no file is left" nothing_of "$tmp/nolinks"
    { env LD_PRELOAD="$KWRSA_FS_LACKS_SHIM" KWRSA_FS_LACKS=life_at_second_link "$kwrsa_path" keygen "$tmp/between" >/dev/null; } 2>/dev/null
    rc=$?
    check "keygen: killed between naming its two files, it leaves no private key without the public one (exit $rc)" \
      bash -c '[ "$1" -eq 137 ] && [ ! -e "$2.private.pem" ] && [ -s "$2.public.pem" ]' _ "$rc" "$tmp/between"
  fi
fi
if [ "${#named[@]}" -gt 0 ]; then
  # A keygen killed as it wrote the private key leaves its temporary file, which the next one
  # tells as what it likely is (under Wine, a file of that name).
  if [ "${#emulator[@]}" -eq 0 ]; then
    killed "${named[@]}" keygen "$tmp/stale"
  else
    echo stale >"$tmp/stale.private.pem.partial"
  fi
  cp "$tmp/stale.private.pem.partial" "$tmp/stale.before" 2>/dev/null
  keygen_refused "a temporary file left from an earlier keygen is told as one" \
    "kwrsa: keygen: cannot create $tmp/stale.private.pem.partial: it exists, left from an earlier keygen that did not finish (or from one still running), and it may hold a private key: remove it, then run keygen again" \
    "${named[@]}" keygen "$tmp/stale"
  check "keygen: the temporary file is left as it was, and no key written" \
    bash -c 'cmp -s "$1.before" "$1.private.pem.partial" && [ ! -e "$1.private.pem" ] && [ ! -e "$1.public.pem" ]' _ "$tmp/stale"
  echo stale >"$tmp/stale-public.public.pem.partial"
  keygen_refused "the public key's temporary file left: both or neither" \
    "kwrsa: keygen: cannot create $tmp/stale-public.public.pem.partial: it exists, left from an earlier keygen that did not finish (or from one still running): remove it, then run keygen again; nothing was written" \
    "${named[@]}" keygen "$tmp/stale-public"
  check "keygen: no private key is left without its public key" \
    bash -c '[ ! -e "$1.private.pem" ] && [ ! -e "$1.private.pem.partial" ] && [ "$(cat "$1.public.pem.partial")" = stale ]' _ "$tmp/stale-public"
  if [ "${#emulator[@]}" -eq 0 ]; then  # Wine has no file size limit
    err=$(cut_short "${named[@]}" keygen "$tmp/short-named")
    rc=$?
    check "keygen: a write cut short says why, and leaves no file, its temporary's either" \
      bash -c '[[ $1 -eq 1 && "$2" == "kwrsa: keygen: cannot write $3.private.pem.partial: File too large" ]] && ! ls "$3".* 2>/dev/null || { echo "  said ($1): $2"; false; }' \
      _ "$rc" "$err" "$tmp/short-named"
    if [ -n "${KWRSA_FS_LACKS_SHIM:-}" ]; then
      keygen_refused "a file system without hard links is told in the system's words, by the temporary's way too" \
        "kwrsa: keygen: cannot create $tmp/nolinks-named.public.pem: Operation not permitted; nothing was written" \
        env LD_PRELOAD="$KWRSA_FS_LACKS_SHIM" KWRSA_FS_LACKS=tmpfile,links "$kwrsa_path" keygen "$tmp/nolinks-named"
      check "keygen: without hard links, no file is left, its temporary's either" nothing_of "$tmp/nolinks-named"
      { env LD_PRELOAD="$KWRSA_FS_LACKS_SHIM" KWRSA_FS_LACKS=tmpfile,life_at_second_link "$kwrsa_path" keygen "$tmp/between-named" >/dev/null; } 2>/dev/null
      rc=$?
      check "keygen: killed between naming its two files, by the temporary's way too, it leaves no private key beside the public one (exit $rc)" \
        bash -c '[ "$1" -eq 137 ] && [ ! -e "$2.private.pem" ] && [ -s "$2.public.pem" ]' _ "$rc" "$tmp/between-named"
      keygen_refused "the private key's temporary file left beside the public key is told" \
        "kwrsa: keygen: $tmp/between-named.public.pem exists; $tmp/between-named.private.pem.partial is there too, left from a keygen that did not finish, and it may hold the private key of $tmp/between-named.public.pem; nothing was written" \
        env LD_PRELOAD="$KWRSA_FS_LACKS_SHIM" KWRSA_FS_LACKS=tmpfile "$kwrsa_path" keygen "$tmp/between-named"
    fi
  fi
fi
# keygen by temporary files, natively (by the shim's file system without unnamed files where the
# system makes them): the private key's mode whatever the umask, no temporary file left after a
# success, links in the keys' places told with their targets, a close() that fails told with its
# cause.
if [ "${#emulator[@]}" -eq 0 ] && [ "${#named[@]}" -gt 0 ]; then
  (cd "$tmp" && umask 0377 && "${named[@]}" keygen masked-named >/dev/null)
  check "keygen by temporary files: the private key's mode is 0600 under umask 0377, and no temporary file is left" \
    bash -c '[ "$(stat -c %a "$1.private.pem")" = 600 ] && [ -s "$1.public.pem" ] && ! ls "$1".*.partial 2>/dev/null' _ "$tmp/masked-named"
  ln -s "$tmp/made.public.pem" "$tmp/linked-named.public.pem"
  keygen_refused "by temporary files: a link in the public key's place is told with its target" \
    "kwrsa: keygen: $tmp/linked-named.public.pem exists: it is a symbolic link to $tmp/made.public.pem; nothing was written" \
    "${named[@]}" keygen "$tmp/linked-named"
  ln -s "$tmp/nowhere" "$tmp/dangling-named.private.pem"
  keygen_refused "by temporary files: a dangling link in the private key's place is told with its target" \
    "kwrsa: keygen: $tmp/dangling-named.private.pem exists: it is a symbolic link to $tmp/nowhere, where nothing is; nothing was written" \
    "${named[@]}" keygen "$tmp/dangling-named"
  if [ -n "${KWRSA_FS_LACKS_SHIM:-}" ]; then
    keygen_refused "by temporary files: a close() that fails is told with its cause" \
      "kwrsa: keygen: cannot write $tmp/closed.private.pem.partial: Input/output error" \
      env LD_PRELOAD="$KWRSA_FS_LACKS_SHIM" KWRSA_FS_LACKS=tmpfile,close "$kwrsa_path" keygen "$tmp/closed"
    check "keygen by temporary files: after a close() that fails, no file is left" nothing_of "$tmp/closed"
  fi
fi
# Natively (Wine has no links of Linux's own, and runs as root's Windows user): a dangling link
# where the public key would go, and a file that keygen's user may not read, are there.
if [ "${#emulator[@]}" -eq 0 ]; then
  ln -s "$tmp/nowhere" "$tmp/dangling.public.pem"
  keygen_refused "a dangling link in the public key's place is told as one" \
    "kwrsa: keygen: $tmp/dangling.public.pem exists: it is a symbolic link to $tmp/nowhere, where nothing is; nothing was written" \
    kwrsa keygen "$tmp/dangling"
  check "keygen: the link is left as it was, and no key written" \
    bash -c '[ "$(readlink "$1.public.pem")" = "$2" ] && [ ! -e "$2" ] && [ ! -e "$1.private.pem" ] && ! ls "$1".*.partial 2>/dev/null' \
    _ "$tmp/dangling" "$tmp/nowhere"
  # As root, kwrsa runs as nobody, in a folder that anyone may write to.
  open=$(mktemp -d)
  chmod 777 "$open"
  cp "$kwrsa_path" "$(dirname "$kwrsa_path")/KWRSADll.so" "$open/"
  echo keep >"$open/locked.public.pem"
  chmod 000 "$open/locked.public.pem"
  as=()
  [ "$(id -u)" -eq 0 ] && as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  keygen_refused "a file its user may not read, in the public key's place, is there" \
    "kwrsa: keygen: $open/locked.public.pem exists; nothing was written" \
    "${as[@]}" "$open/kwrsa" keygen "$open/locked"
  check "keygen: the file is left as it was, and no key written" \
    bash -c '[ "$(cat "$1.public.pem")" = keep ] && [ ! -e "$1.private.pem" ] && ! ls "$1".*.partial 2>/dev/null' _ "$open/locked"
  rm -rf "$open"
fi

# Why a call failed: each cause named in the user's terms.
cp "$keys/ec.pem" "$tmp/ec.pem"
"$openssl" pkey -in "$tmp/ec.pem" -pubout -out "$tmp/ec.pub.pem" 2>/dev/null
cp "$keys/ed25519.pem" "$tmp/ed.pem"
"$openssl" pkey -in "$tmp/key.pem" -aes128 -passout pass:secret -out "$tmp/encrypted.pem"
echo "not a key" > "$tmp/junk.pem"
sed 's/PRIVATE KEY/RSA PRIVATE KEY/' "$tmp/made.private.pem" > "$tmp/mislabelled.pem"
sed 's/RSA PRIVATE KEY/PRIVATE KEY/' "$tmp/key.pem" > "$tmp/pkcs1-as-pkcs8.pem"
"$openssl" rsa -in "$tmp/key.pem" -aes128 -traditional -passout pass:secret -out "$tmp/traditional.pem" 2>/dev/null
# Bytes above 0x7F on a command line are the code page's under Windows: this text comes on
# standard input.
head -c 256 /dev/zero | tr '\0' '\377' >"$tmp/high.bin"
long=$(head -c 245 /dev/zero | tr '\0' x)
raw_b64=$(kwrsa encode --no-padding --key "$tmp/key.pem" "hello world")
# For the rows of inputs that each have their own words: key.pem's numbers as an RSASSA-PSS key;
# "-----BEGIN" inside a line; an encrypted PKCS #8 key with a header; a public key's block, then
# an EC private key; the modulus itself as a block; raw texts of 255 bytes and of none made with
# another key.
printf 'asn1=SEQUENCE:info\n[info]\nversion=INTEGER:0\nalgorithm=SEQUENCE:pss\nkey=FORMAT:HEX,OCTETSTRING:%s\n[pss]\noid=OID:rsassaPss\n' \
  "$("$openssl" rsa -in "$tmp/key.pem" -traditional -outform DER 2>/dev/null | od -An -tx1 -v | tr -d ' \n')" >"$tmp/pss.conf"
"$openssl" asn1parse -genconf "$tmp/pss.conf" -noout -out "$tmp/pss.der" &&
  "$openssl" pkey -inform DER -in "$tmp/pss.der" -out "$tmp/pss.pem" &&
  "$openssl" pkey -in "$tmp/pss.pem" -pubout -out "$tmp/pss.pub.pem"
sed '1s/^/notes -----BEGIN /' "$tmp/key.pem" >"$tmp/inline.pem"
"$openssl" pkcs8 -topk8 -in "$tmp/key.pem" -passout pass:pw -out "$tmp/p8.pem" 2>/dev/null
awk 'NR == 1 { print; print "Comment: made here"; print ""; next } 1' "$tmp/p8.pem" >"$tmp/p8.header.pem"
cat "$tmp/pub.pem" "$keys/ec.pem" >"$tmp/pub-then-ec.pem"
modulus_b64=$(printf "$("$openssl" rsa -in "$tmp/key.pem" -noout -modulus | cut -d= -f2 | sed 's/../\\x&/g')" | base64 -w0)
raw_255_other=$(kwrsa encode --no-padding --key "$tmp/other.pem" "$(head -c 255 /dev/zero | tr '\0' a)")
raw_empty_other=$(kwrsa encode --no-padding --key "$tmp/other.pem" </dev/null)
vt=$'\v'
ones=$(head -c 256 /dev/zero | tr '\0' '\377' | base64 -w0)
causes=(
  "public key to encode|encode --key $tmp/pub.pem hi|holds a public key, where encoding needs the private key"
  "private key to decode|decode --key $tmp/key.pem $b64|holds a private key, where decoding needs the public key"
  "encrypted key|encode --key $tmp/encrypted.pem hi|is encrypted"
  "EC key|encode --key $tmp/ec.pem hi|is not an RSA key: its type is EC"
  "EC public key|decode --key $tmp/ec.pub.pem $b64|is not an RSA key: its type is EC"
  "Ed25519 key|encode --key $tmp/ed.pem hi|is not an RSA key: its type is ED25519"
  "no PEM block|encode --key $tmp/junk.pem hi|no PEM block was found"
  "${marked[@]}"
  "Base64 saved by Windows PowerShell's >, the whole message|decode --key $tmp/pub.pem|kwrsa: cannot decode: the input is UTF-16LE text (it begins with the byte-order mark FF FE, as Windows PowerShell's > writes it), and Base64 is read as ASCII: save it as ASCII (Windows PowerShell: Out-File -Encoding ascii) or as UTF-8 without the mark (PowerShell 7's > and Out-File, by default)|$tmp/b64.UTF-16LE"
  "Base64 with UTF-8's byte-order mark, the whole message|decode --key $tmp/pub.pem|kwrsa: cannot decode: the input is UTF-8 text (it begins with the byte-order mark EF BB BF), and Base64 is read as ASCII: save it as ASCII (Windows PowerShell: Out-File -Encoding ascii) or as UTF-8 without the mark (PowerShell 7's > and Out-File, by default)|$tmp/b64.UTF-8"
  "a text with UTF-8's byte-order mark, the whole message|encode --key $tmp/key.pem|kwrsa: cannot encode: standard input is UTF-8 text (it begins with the byte-order mark EF BB BF), and a text is encoded as its bytes, the mark's too: give the text as TEXT, or save it as ASCII (Windows PowerShell: Out-File -Encoding ascii) or as UTF-8 without the mark (PowerShell 7's > and Out-File, by default)|$tmp/text.UTF-8"
  "a key file saved by Windows PowerShell's >, the whole message|encode --key $tmp/key.UTF-16LE.pem hi|kwrsa: cannot encode: $tmp/key.UTF-16LE.pem is UTF-16LE text (it begins with the byte-order mark FF FE, as Windows PowerShell's > writes it), and a key file is read as ASCII: save it as ASCII (Windows PowerShell: Out-File -Encoding ascii) or as UTF-8 without the mark (PowerShell 7's > and Out-File, by default)"
  "text too long|encode --key $tmp/key.pem $long|the text is 245 bytes, and this key takes at most 244"
  "raw block not below the modulus|encode --no-padding --key $tmp/key.pem|is not below the key's modulus|$tmp/high.bin"
  "not Base64 of one block|decode --key $tmp/pub.pem QUJD|decodes to 3 bytes, and this key's blocks are 256 bytes"
  "block above the modulus|decode --no-padding --key $tmp/pub.pem $ones|its block is not below the key's modulus"
  "key does not match the text|decode --key $tmp/other.pub.pem $b64|the key does not match the text"
  "a raw text decoded with padding|decode --key $tmp/pub.pem $raw_b64|the text was made without padding: decrypted with this public key, its block is bytes followed by zero bytes, as encode --no-padding makes it; decode it with --no-padding"
  "PKCS #8 body under the PKCS #1 label|encode --key $tmp/mislabelled.pem hi|the RSA PRIVATE KEY block of $tmp/mislabelled.pem could not be read as a key"
  "PKCS #1 body under the PKCS #8 label|encode --key $tmp/pkcs1-as-pkcs8.pem hi|the PRIVATE KEY block of $tmp/pkcs1-as-pkcs8.pem could not be read as a key"
  "traditionally encrypted key|encode --key $tmp/traditional.pem hi|the key in $tmp/traditional.pem is encrypted; the library takes unencrypted keys only (openssl pkey -in $tmp/traditional.pem -out PLAIN.pem takes the password off)"
  "EC public key to encode|encode --key $tmp/ec.pub.pem hi|$tmp/ec.pub.pem holds a public key, where encoding needs the private key, and it is not an RSA key: its type is EC"
  "EC private key to decode|decode --key $tmp/ec.pem $b64|$tmp/ec.pem holds a private key, where decoding needs the public key, and it is not an RSA key: its type is EC"
  "Ed25519 private key to decode|decode --key $tmp/ed.pem $b64|$tmp/ed.pem holds a private key, where decoding needs the public key, and it is not an RSA key: its type is ED25519"
  "the modulus's first byte|encode --no-padding --key $tmp/key.pem|the raw block (the text, then zero bytes to 256 bytes) is not below the key's modulus; a text whose first byte is below the modulus's first byte, 0x9A, always is|$tmp/high.bin"
  "empty Base64 text, raw|decode --no-padding --key $tmp/pub.pem|the input is not the Base64 text of one block for this key: its leading Base64 run decodes to 0 bytes, and this key's blocks are 256 bytes"
  "short Base64 text, padded|decode --key $tmp/pub.pem QUJD|the input is not the Base64 text of one block for this key: its leading Base64 run decodes to 3 bytes, and this key's blocks are 256 bytes"
  "70 000 bytes of standard input|encode --key $tmp/key.pem|the text is 70000 bytes, and this key takes at most 244 with padding|$tmp/text.70000"
  "1 MiB of standard input|encode --key $tmp/key.pem|the text is 1048576 bytes, and this key takes at most 244 with padding|$tmp/text.mib"
  "RSA-PSS key|encode --key $tmp/pss.pem hi|the key in $tmp/pss.pem is not an RSA key: its type is RSA-PSS"
  "RSA-PSS public key|decode --key $tmp/pss.pub.pem $b64|the key in $tmp/pss.pub.pem is not an RSA key: its type is RSA-PSS"
  "-----BEGIN inside a line|encode --key $tmp/inline.pem hi|no PEM block was found in $tmp/inline.pem: it is not a PEM key file"
  "ENCRYPTED PRIVATE KEY with a header|encode --key $tmp/p8.header.pem hi|the key block of $tmp/p8.header.pem has PEM headers (such as Proc-Type or Comment), which the library refuses"
  "a public key's block, then an EC private key|encode --key $tmp/pub-then-ec.pem hi|the key in $tmp/pub-then-ec.pem is not an RSA key: its type is EC"
  "raw block equal to the modulus|decode --no-padding --key $tmp/pub.pem $modulus_b64|read as a number, its block is not below the key's modulus"
  "raw text of 255 bytes, another key's|decode --key $tmp/pub.pem $raw_255_other|the key does not match the text: decrypted with this public key, the block is not one that the matching private key made with padding"
  "empty raw text, another key's|decode --key $tmp/pub.pem $raw_empty_other|the key does not match the text: decrypted with this public key, the block is not one that the matching private key made with padding"
  "////|decode --key $tmp/pub.pem ////|its leading Base64 run decodes to 3 bytes, and this key's blocks are 256 bytes"
  "a vertical tab after the text|decode --key $tmp/pub.pem $b64$vt|it has a line break or a space after its first 344 characters, where the library reads no further"
  "QUJD===|decode --key $tmp/pub.pem QUJD===|the input is not Base64: after its first 6 characters comes the byte 0x3D, where"
  "a byte's hex digits|decode --key $tmp/pub.pem QUJD~|after its first 4 characters comes the byte 0x7E, where"
)
for row in "${causes[@]}"; do
  IFS='|' read -r name args want input <<<"$row"
  # shellcheck disable=SC2086
  err=$(kwrsa $args 2>&1 >/dev/null <"${input:-/dev/null}")
  check "cause: $name" bash -c '[[ "$1" == *"$2"* ]] || { echo "  said: $1"; false; }' _ "$err" "$want"
done
# Matching key pairs made unusable in known ways: each failure names its cause, and none says
# that the key does not match.
with_header() { sed '1a Comment: made for a test\n' "$1"; }
with_header "$tmp/key.pem" >"$tmp/key.header.pem"
with_header "$tmp/pub.pem" >"$tmp/pub.header.pem"
# Keys whose public operation OpenSSL refuses, and texts their private keys made with openssl.
for name in large:rsa4096-large-exponent past:rsa2048-exponent-past-modulus huge:rsa16392; do
  cp "$keys/${name#*:}.pem" "$tmp/${name%%:*}.pem"
  "$openssl" rsa -in "$tmp/${name%%:*}.pem" -pubout -out "$tmp/${name%%:*}.pub.pem" 2>/dev/null
done
large_b64=$(printf hello | "$openssl" pkeyutl -sign -inkey "$tmp/large.pem" | base64 -w0)
huge_b64=$(printf hello | "$openssl" pkeyutl -sign -inkey "$tmp/huge.pem" | base64 -w0)
past_b64=$(printf hello | "$openssl" pkeyutl -sign -inkey "$tmp/past.pem" | base64 -w0)
# Keys refused for their public exponent. From the exponent-3 key's public key alone, a text that
# OpenSSL's public operation takes for the padded block of a sentence (the sentence, then zero
# bytes): the library, which once decoded it to that sentence, refuses the key.
for e in 3 65535 even; do
  cp "$keys/rsa2048-exponent-$e.pem" "$tmp/e$e.pem"
  "$openssl" rsa -in "$tmp/e$e.pem" -pubout -out "$tmp/e$e.pub.pem" 2>/dev/null
done
forged_b64=$(bash "$keys/../forged_text.sh" "$openssl" "$tmp/e3.pub.pem")
base64 -d <<<"$forged_b64" >"$tmp/forged.bin"
"$openssl" pkeyutl -verifyrecover -pubin -inkey "$tmp/e3.pub.pem" -in "$tmp/forged.bin" -out "$tmp/forged.out"
check "a text forged from the exponent-3 public key is a padded block of the sentence to OpenSSL" \
  cmp -s -n 28 "$tmp/forged.out" <(printf 'PAY 1000000 EUR TO MALLORY;\0')
kwrsa decode --key "$tmp/e3.pub.pem" "$forged_b64" >"$tmp/forged.decoded" 2>/dev/null
rc=$?
check "the forged text is refused (exit $rc), and nothing decoded" \
  bash -c '[ "$1" -eq 1 ] && [ ! -s "$2" ]' _ "$rc" "$tmp/forged.decoded"
e65535_b64=$(printf hello | "$openssl" pkeyutl -sign -inkey "$tmp/e65535.pem" | base64 -w0)
exponent_words() { echo "the library refuses this key, to encode and to decode alike: its public exponent is $1, and only an odd exponent above 2^16 is taken: with a small one such as 3 a text can be made without the private key"; }
printf -- '-----BEGIN RSA PRIVATE KEY-----\n-----END RSA PRIVATE KEY-----\n' >"$tmp/key.empty.pem"
printf -- '-----BEGIN PUBLIC KEY-----\n\n-----END PUBLIC KEY-----\n' >"$tmp/pub.empty.pem"
printf -- '-----BEGIN PUBLIC KEY-----\r\n\r\n-----END PUBLIC KEY-----\r\n' >"$tmp/pub.empty-crlf.pem"
{ head -c 100 "$tmp/key.pem"; printf '\0'; tail -c +101 "$tmp/key.pem"; } >"$tmp/key.zero-inside.pem"
{ head -c 100 "$tmp/pub.pem"; printf '\0'; tail -c +101 "$tmp/pub.pem"; } >"$tmp/pub.zero-inside.pem"
"$openssl" req -x509 -key "$tmp/key.pem" -subj /CN=kwrsa-test -days 1 -out "$tmp/cert.pem" 2>/dev/null
"$openssl" x509 -in "$tmp/cert.pem" -trustout -out "$tmp/trusted.pem"
note=$'-----BEGIN NOTE-----\naGVsbG8=\n-----END NOTE-----'
{ echo "$note"; sed '3s/^./!/' "$tmp/pub.pem"; } >"$tmp/pub.damaged-after.pem"
{ echo "$note" | sed '2s/=$//'; cat "$tmp/pub.pem"; } >"$tmp/pub.damaged-before.pem"
{ echo "$note"; sed '3s/^./!/' "$tmp/key.pem"; } >"$tmp/key.damaged-after.pem"
{ printf '\0'; cat "$tmp/pub.pem"; } >"$tmp/pub.zero.pem"
{ printf '\0'; cat "$tmp/key.pem"; } >"$tmp/key.zero.pem"
bash "$keys/../foreign_modulus.sh" "$openssl" "$tmp/key.pem" "$tmp/other.pem" "$tmp/foreign.pem"
unusable=(
  "header on the private key|encode --key $tmp/key.header.pem hi|has PEM headers (such as Proc-Type or Comment), which the library refuses"
  "header on the public key|decode --key $tmp/pub.header.pem $b64|has PEM headers (such as Proc-Type or Comment), which the library refuses"
  "exponent of 101 bits, 4096-bit modulus|decode --key $tmp/large.pub.pem $large_b64|its public exponent has 101 bits, and with a modulus of over 3072 bits (this one has 4096) OpenSSL takes at most 64"
  "the same, raw|decode --no-padding --key $tmp/large.pub.pem $large_b64|its public exponent has 101 bits"
  "the same, to encode|encode --key $tmp/large.pem hello|its public exponent has 101 bits"
  "the same, to encode raw|encode --no-padding --key $tmp/large.pem 0hello|its public exponent has 101 bits"
  "exponent past the modulus|decode --key $tmp/past.pub.pem $past_b64|its public exponent is not below its modulus (the exponent has 2049 bits, the modulus 2048)"
  "the same, to encode|encode --key $tmp/past.pem hello|its public exponent is not below its modulus"
  "the same, to encode raw|encode --no-padding --key $tmp/past.pem 0hello|its public exponent is not below its modulus"
  "public exponent 3, a forged text|decode --key $tmp/e3.pub.pem $forged_b64|$(exponent_words 3)"
  "the same, raw|decode --no-padding --key $tmp/e3.pub.pem $forged_b64|$(exponent_words 3)"
  "the same, to encode|encode --key $tmp/e3.pem hello|$(exponent_words 3)"
  "the same, to encode raw|encode --no-padding --key $tmp/e3.pem 0hello|$(exponent_words 3)"
  "public exponent 65535|decode --key $tmp/e65535.pub.pem $e65535_b64|$(exponent_words 65535)"
  "the same, to encode|encode --key $tmp/e65535.pem hello|$(exponent_words 65535)"
  "even public exponent|decode --key $tmp/eeven.pub.pem $b64|$(exponent_words 65538)"
  "the same, to encode|encode --key $tmp/eeven.pem hello|$(exponent_words 65538)"
  "modulus of 16392 bits|decode --key $tmp/huge.pub.pem $huge_b64|its modulus has 16392 bits, and OpenSSL takes at most 16384"
  "16392 bits, to encode|encode --key $tmp/huge.pem hello|its modulus has 16392 bits, and OpenSSL takes at most 16384"
  "empty body of the private key|encode --key $tmp/key.empty.pem hi|the PEM block on line 1 of $tmp/key.empty.pem has an empty body"
  "empty body of the public key|decode --key $tmp/pub.empty.pem $b64|the PEM block on line 1 of $tmp/pub.empty.pem has an empty body"
  "zero byte inside the private key|encode --key $tmp/key.zero-inside.pem hi|holds a zero byte (byte 101, on line 3) inside the PEM block on line 1"
  "zero byte inside the public key|decode --key $tmp/pub.zero-inside.pem $b64|holds a zero byte (byte 101, on line 3) inside the PEM block on line 1"
  "certificate to decode|decode --key $tmp/cert.pem $b64|holds a certificate, not a public key block: openssl x509 -in $tmp/cert.pem -pubkey -noout -out PUBLIC.pem takes its public key out"
  "certificate to encode|encode --key $tmp/cert.pem hi|holds a certificate, which carries a public key only"
  "damaged public key after a good block|decode --key $tmp/pub.damaged-after.pem $b64|the PEM block on line 4 of $tmp/pub.damaged-after.pem is damaged"
  "damaged block before the public key|decode --key $tmp/pub.damaged-before.pem $b64|the PEM block on line 1 of $tmp/pub.damaged-before.pem is damaged"
  "damaged private key after a good block|encode --key $tmp/key.damaged-after.pem hi|the PEM block on line 4 of $tmp/key.damaged-after.pem is damaged"
  "zero byte before the public key|decode --key $tmp/pub.zero.pem $b64|holds a zero byte (byte 1) before its PEM block"
  "zero byte before the private key|encode --key $tmp/key.zero.pem hi|holds a zero byte (byte 1) before its PEM block"
  "modulus of another key|encode --key $tmp/foreign.pem hi|the private key's parts do not belong together"
  "the same, raw|encode --no-padding --key $tmp/foreign.pem 0hi|the private key's parts do not belong together"
  "damaged body, and why|decode --key $tmp/pub.damaged-after.pem $b64|the PEM block on line 4 of $tmp/pub.damaged-after.pem is damaged (its Base64 body does not decode), and the library reads no further"
  "empty body with CRLF line ends|decode --key $tmp/pub.empty-crlf.pem $b64|the PEM block on line 1 of $tmp/pub.empty-crlf.pem has an empty body, and the library reads no further"
  "trusted certificate to decode|decode --key $tmp/trusted.pem $b64|$tmp/trusted.pem holds a certificate, not a public key block: openssl x509 -in $tmp/trusted.pem -pubkey -noout -out PUBLIC.pem takes its public key out"
)
for row in "${unusable[@]}"; do
  IFS='|' read -r name args want <<<"$row"
  # shellcheck disable=SC2086
  err=$(kwrsa $args 2>&1 >/dev/null </dev/null)
  check "unusable: $name" bash -c '[[ "$1" == *"$2"* && "$1" != *"does not match"* ]] || { echo "  said: $1"; false; }' _ "$err" "$want"
done

"$openssl" x509 -in "$tmp/cert.pem" -pubkey -noout -out "$tmp/cert.pub.pem"
check "the certificate's public key, as the message says to take it out, decodes" \
  [ "$(kwrsa decode --key "$tmp/cert.pub.pem" "$b64")" = "hello world" ]

# Every failure to read an input or write the output: exit 1, a message that names the file or
# stream and the cause, nothing on standard output. Each row: name, arguments, the redirections
# (run by bash), what the message says, and "native" for rows that need Linux's own files or
# "cause" for those whose cause is the system's own words: under Wine the C runtime reports a
# closed standard input and a folder alike, as an invalid argument.
mkdir "$tmp/folder"
reads=(
  "key file is a folder|encode --key $tmp/folder hi||cannot read the key file $tmp/folder: it is a folder|"
  "key file missing|encode --key $tmp/none.pem hi||cannot read the key file $tmp/none.pem: no such file|"
  "key file named beyond ASCII missing, named in UTF-8|encode --key $tmp/nöne.pem hi||cannot read the key file $tmp/nöne.pem: no such file|"
  "key file fails to read|encode --key /proc/self/mem hi||cannot read the key file /proc/self/mem: Input/output error|native"
  "standard input closed|encode --key $tmp/key.pem|<&-|cannot read standard input: it is not open for reading|cause"
  "standard input opened for writing|decode --key $tmp/pub.pem|0>$tmp/written|cannot read standard input: it is not open for reading|"
  "standard input is a folder|encode --key $tmp/key.pem|<$tmp/folder|cannot read standard input: it is a folder|cause"
  "standard input fails to read|encode --key $tmp/key.pem|</proc/self/clear_refs|cannot read standard input: Invalid argument|native"
  "standard output full|encode --key $tmp/key.pem hi|>/dev/full|cannot write standard output: No space left on device|"
  "key file over 1 MiB|encode --key $tmp/key.over.pem hi||cannot read the key file $tmp/key.over.pem: it holds more than 1 MiB, which no key or text comes near (kwrsa reads no further)|"
  "key file is /dev/zero|encode --key /dev/zero hi||cannot read the key file /dev/zero: it holds more than 1 MiB|native"
  "standard input over 1 MiB|encode --key $tmp/key.pem|<$tmp/text.over|cannot read standard input: it holds more than 1 MiB, which no key or text comes near (kwrsa reads no further)|"
  "standard input is /dev/zero|decode --key $tmp/pub.pem|</dev/zero|cannot read standard input: it holds more than 1 MiB|native"
  "the key is standard input, a file|encode --key /dev/stdin|<$tmp/key.pem|cannot encode: the key file /dev/stdin is standard input itself, where the text would come from too: give TEXT after the options, or the key as a file of its own|native"
  "the key is standard input, a pipe|encode --key /dev/stdin|< <(cat $tmp/key.pem)|cannot encode: the key file /dev/stdin is standard input itself, where the text would come from too: give TEXT after the options, or the key as a file of its own|native"
  "the key is standard input, by its own name|decode --key $tmp/pub.pem|<$tmp/pub.pem|cannot decode: the key file $tmp/pub.pem is standard input itself, where the Base64 text would come from too: give BASE64 after the options, or the key as a file of its own|native"
)
# Natively every read runs in 200 MB of address space: a read without bound fails the rows of
# /dev/zero at once, rather than taking the machine's memory. Not under the sanitizers
# (KWRSA_SANITIZED), whose shadow memory alone needs more.
limit=
[ "${#emulator[@]}" -eq 0 ] && [ -z "${KWRSA_SANITIZED:-}" ] && limit='ulimit -v 200000; '

for row in "${reads[@]}"; do
  IFS='|' read -r name args redirect want where <<<"$row"
  if [ "${#emulator[@]}" -gt 0 ]; then
    [ "$where" = native ] && continue
    [ "$where" = cause ] && want="${want%%: *}: "
  fi
  # A row's own redirection comes last: one of standard output leaves read.out empty.
  # shellcheck disable=SC2086
  err=$(eval "$limit"'kwrsa $args 2>&1 >"$tmp/read.out" '"${redirect:-</dev/null}")
  rc=$?
  check "read: $name" bash -c '[[ $3 -eq 1 && "$1" == "kwrsa: $2"* && ! -s "$4" ]] || { echo "  said ($3): $1"; false; }' \
    _ "$err" "$want" "$rc" "$tmp/read.out"
done
# A key file its reader may not read: as root, kwrsa runs as nobody, from a folder that nobody
# may enter.
if [ "${#emulator[@]}" -eq 0 ]; then
  open=$(mktemp -d)
  chmod 755 "$open"
  cp "$kwrsa_path" "$(dirname "$kwrsa_path")/KWRSADll.so" "$open/"
  cp "$tmp/key.pem" "$open/locked.pem"
  chmod 000 "$open/locked.pem"
  as=()
  [ "$(id -u)" -eq 0 ] && as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  err=$("${as[@]}" "$open/kwrsa" encode --key "$open/locked.pem" hi 2>&1 >"$tmp/read.out")
  rc=$?
  check "read: key file not readable by its reader" \
    bash -c '[[ $2 -eq 1 && "$1" == "kwrsa: cannot read the key file $3: permission denied" && ! -s "$4" ]] || { echo "  said ($2): $1"; false; }' \
    _ "$err" "$rc" "$open/locked.pem" "$tmp/read.out"
  rm -rf "$open"
fi

# Every command that writes to standard output tells a write to it that fails, and exits 1
# (natively: /dev/full; without the rows' memory limit, under which check cannot start its
# threads).
if [ "${#emulator[@]}" -eq 0 ]; then
  for args in --help "encode --help" --version demo check "keygen $tmp/full" "decode --key $tmp/pub.pem $b64"; do
    # shellcheck disable=SC2086
    err=$(kwrsa $args 2>&1 >/dev/full </dev/null)
    rc=$?
    check "standard output full: ${args%% /*}" \
      bash -c '[[ $1 -eq 1 && "$2" == "kwrsa: cannot write standard output: No space left on device" ]] || { echo "  said ($1): $2"; false; }' \
      _ "$rc" "$err"
  done
fi

if [ "${#emulator[@]}" -eq 0 ]; then
  check "the key on standard input, with TEXT given, encodes" \
    [ "$(kwrsa encode --key /dev/stdin "hello world" <"$tmp/key.pem")" = "$b64" ]
fi

if [ "${#emulator[@]}" -eq 0 ]; then
  script -q -e -c "$kwrsa_path decode --key $tmp/pub.pem $b64" /dev/null >"$tmp/terminal.out" </dev/null
  check "decode on a terminal ends the bytes with a line break" \
    bash -c 'printf "hello world\r\n" | cmp -s - "$1" || { echo "  wrote: $(od -An -c "$1")"; false; }' _ "$tmp/terminal.out"
fi

# kwrsa check of a library that does not load: its version line first, then the cause, and
# exit 1. Each row: name, library, what Windows (Wine) says, what Linux's loader says. A program
# of kwrsa's own bitness loads (kwrsa itself); the header of one for 32-bit Windows, alone (88
# bytes: the DOS header, whose last field points to the PE signature, and the COFF header, its
# Characteristics 0x0102 without IMAGE_FILE_DLL), loads under neither bitness.
{ printf 'MZ'; head -c 58 /dev/zero; printf '\x40\0\0\0PE\0\0\x4c\x01'; head -c 16 /dev/zero; printf '\x02\x01'; } >"$tmp/program32.exe"
loads=(
  "missing file|$tmp/none.dll|LoadLibrary failed with error 126: there is no such file|No such file or directory"
  "not a library|$tmp/key.pem|LoadLibrary failed with error 193: the file is not a Windows DLL (it has no PE header)|invalid ELF header"
  "a folder|$tmp/folder|LoadLibrary failed with error 126: it is a folder, not a DLL|Is a directory"
  "a program's header|$tmp/program32.exe|LoadLibrary failed with error 193: the file is a program for 32-bit Windows (x86), not a DLL|invalid ELF header"
  "a program, kwrsa|$kwrsa_path|no export named KWRSAEncode: the file is a program, not a DLL|cannot dynamically load position-independent executable"
)
for row in "${loads[@]}"; do
  IFS='|' read -r name library windows linux <<<"$row"
  want=$([ "${#emulator[@]}" -gt 0 ] && echo "$windows" || echo "$linux")
  out=$(kwrsa check "$library" 2>&1 | tr -d '\r')
  rc=${PIPESTATUS[0]}
  check "check, library that does not load: $name" \
    bash -c '[[ $3 -eq 1 && "$1" == "kwrsa: "[0-9]*" ("*$'"'"'\n'"'"'*"FAILED: the library loads and has the five exports: "*"$2"* ]] || { echo "  said ($3): $1"; false; }' \
    _ "$out" "$want" "$rc"
done

# No block that kwrsa releases holds its private key's text: the key file read for an encode
# that works and for one that fails (whose diagnosis reads the key again), and the keys keygen
# and demo make (KWRSA_FREED_SCAN: tests/tools/freed_scan.c, natively). Pieces of three lines of
# the key's body, and the armour of the keys made.
if [ -n "${KWRSA_FREED_SCAN:-}" ]; then
  scan() { LD_PRELOAD=$KWRSA_FREED_SCAN KWRSA_FREED_NEEDLE=$1 "$kwrsa_path" "${@:2}" 2>&1 >/dev/null | grep -c '^freed_scan:'; }
  long=$(printf '%0300d' 0)
  for line in 2 10 20; do
    needle=$(sed -n "${line}p" "$tmp/key.pem" | cut -c1-20)
    check "released memory: no piece of the key (line $line) after encode" [ "$(scan "$needle" encode --key "$tmp/key.pem" hello)" = 0 ]
    check "released memory: no piece of the key (line $line) after a failed encode" [ "$(scan "$needle" encode --key "$tmp/key.pem" "$long")" = 0 ]
  done
  # A key file over 64 KiB (the key, then notes), which a buffer grown on the way would copy.
  { cat "$tmp/key.pem"; for i in $(seq 1000); do echo "notes after the key, line $i of a thousand, to make the file large"; done; } >"$tmp/big.pem"
  check "released memory: no piece of the key after encode with a key file of $(($(stat -c %s "$tmp/big.pem") / 1024)) KiB" \
    [ "$(scan "$(sed -n 10p "$tmp/key.pem" | cut -c1-20)" encode --key "$tmp/big.pem" hello)" = 0 ]
  check "released memory: no private key text after keygen" \
    bash -c '[ "$1" = 0 ] && [ -s "$2.private.pem" ]' _ "$(scan "PRIVATE KEY" keygen "$tmp/scanned")" "$tmp/scanned"
  check "released memory: no private key text after demo" [ "$(scan "PRIVATE KEY" demo)" = 0 ]
fi

# A standard output that fails once, at check's first line, and then takes writes again: the
# failure is told at the end, and the exit is 1.
if [ -n "${KWRSA_FS_LACKS_SHIM:-}" ]; then
  err=$(LD_PRELOAD="$KWRSA_FS_LACKS_SHIM" KWRSA_FS_LACKS=first_write "$kwrsa_path" check 2>&1 >/dev/null)
  rc=$?
  check "standard output that fails once and then takes writes: told, exit 1" \
    bash -c '[[ $2 -eq 1 && "$1" == "kwrsa: cannot write standard output: No space left on device" ]] || { echo "  said ($2): $1"; false; }' \
    _ "$err" "$rc"
fi

# kwrsa check where the system starts no thread: the thread line fails and says why, and the
# check ends with its count and exit 1, natively (KWRSA_FS_LACKS_SHIM, threads).
if [ -n "${KWRSA_FS_LACKS_SHIM:-}" ]; then
  out=$(LD_PRELOAD="$KWRSA_FS_LACKS_SHIM" KWRSA_FS_LACKS=threads "$kwrsa_path" check 2>&1)
  rc=$?
  check "check where no thread can be started: its line says why, and exit 1" \
    bash -c '[[ $2 -eq 1 && "$1" == *"FAILED: 8 threads at once, every result the known one (thread 1 of 8 could not be started: "* && "$1" == *"passed, 1 failed"* ]] || { echo "  said ($2): $1" | tail -n 3; false; }' \
    _ "$out" "$rc"
fi

# Decoding an empty text, given and on standard input, reads nothing outside its buffer:
# natively, under valgrind's memcheck where it is installed (not under the sanitizers).
if [ "${#emulator[@]}" -eq 0 ] && [ -z "${KWRSA_SANITIZED:-}" ] && command -v valgrind >/dev/null; then
  for form in padded --no-padding; do
    for given in '""' "standard input"; do
      text=("")
      [ "$given" = '""' ] || text=()
      valgrind --quiet --error-exitcode=99 "$kwrsa_path" decode ${form/padded/} --key "$tmp/pub.pem" "${text[@]}" \
        </dev/null >/dev/null 2>"$tmp/valgrind.err"
      rc=$?
      check "decode of an empty text ($form, $given): refused, nothing read outside its buffer (valgrind)" \
        bash -c '[ "$1" -eq 1 ] || { echo "  exit $1"; head -n 5 "$2"; false; }' _ "$rc" "$tmp/valgrind.err"
    done
  done
fi
demo=$(kwrsa demo | tr -d '\r')
check "demo succeeds" grep -q 'came back unchanged' <<<"$demo"
check "demo's key is the 2048 bits it says: its encoded text is 344 characters" \
  bash -c '[[ "$1" == "A fresh 2048-bit key pair"* ]] && grep -qxE "encoded: [A-Za-z0-9+/]{342}==" <<<"$1"' _ "$demo"

finish kwrsa
