#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# What scripts/build-openssl.sh takes for the DLLs' OpenSSL, checked without building one: run
# after a Windows build, whose fetched source package and entry it reuses. Each case runs the
# script with a cache of its own and a pin file of the case's; a case that must rebuild stops at
# its first compile.
set -uo pipefail
cd "$(dirname "$0")/../.."
export HOME="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"
real_cache=${KWRSA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kwrsa}
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
# shellcheck source=../support/checks.sh
. tests/support/checks.sh

# The pinned entry, as the real cache holds it after a build.
entry=$(bash scripts/build-openssl.sh win32 2>/dev/null) || { echo "build the win32 OpenSSL first"; exit 1; }
name=$(basename "$entry")
version=$(sed -n 's/^version=//p' scripts/openssl-source.txt)
digest=$(sed -n 's/^dsc_sha256=//p' scripts/openssl-source.txt)
sources=openssl-${version//[:~]/_}

new_cache() {  # new_cache DIR: the real source package, nothing built
  mkdir -p "$1/sources"
  ln -s "$real_cache/sources/$sources" "$1/sources/$sources"
}
pin() {  # pin FILE VERSION DIGEST
  printf 'version=%s\ndsc_sha256=%s\n' "$2" "$3" >"$1"
}
run() {  # run CACHE PIN [PREFIX...]: the script's exit code and its words, in $rc and $said
  local cache=$1 pinfile=$2
  shift 2
  said=$(KWRSA_CACHE=$cache KWRSA_OPENSSL_PIN=$pinfile timeout -k 5 300 "$@" \
         bash scripts/build-openssl.sh win32 2>&1)
  rc=$?
}

# A source package whose .dsc is not the recorded one is never built.
new_cache "$work/a"
pin "$work/wrong.pin" "$version" "$(printf '0%.0s' {1..64})"
run "$work/a" "$work/wrong.pin"
check "a .dsc of another digest is refused" [ "$rc" -eq 1 ]
check "and the script says so" grep -q "has SHA-256 $digest, not 0000" <<<"$said"

# A build of another version in the cache is never taken instead of the pinned one.
new_cache "$work/b"
other=${name/${version//[:~]/_}/3.5.7-1_deb13u2}
mkdir -p "$work/b/$other" && touch "$work/b/$other/.complete"
run "$work/b" "$work/wrong.pin"
check "another cached version is not used" [ "$rc" -eq 1 ]
check "nor printed" bash -c '! grep -q "$1" <<<"$2"' _ "$other" "$said"

# A complete entry is used under the pin it was built from alone: with another pin, its source is
# checked (and refused here) instead.
new_cache "$work/pinned"
cp -a "$entry" "$work/pinned/$name"
run "$work/pinned" "$work/wrong.pin"
check "a complete entry is not used under another pin" [ "$rc" -eq 1 ]
check "nor printed" bash -c '! grep -q "$1" <<<"$2"' _ "$work/pinned/$name" "$said"

# The rebuilds below stop at their first compile: a compiler that fails at once, so that no case
# builds an OpenSSL.
mkdir -p "$work/failing-compiler"
for tool in i686-w64-mingw32-gcc-posix i686-w64-mingw32-g++-posix; do
  printf '#!/bin/sh\nexit 1\n' >"$work/failing-compiler/$tool"
  chmod +x "$work/failing-compiler/$tool"
done
rebuild() {  # rebuild CACHE: the script with the real pin and the failing compiler
  run "$1" scripts/openssl-source.txt env PATH="$work/failing-compiler:$PATH"
}

# An entry whose files differ from what its build recorded is built again, and never used.
new_cache "$work/changed"
cp -a "$entry" "$work/changed/$name"
echo "/* changed */" >>"$work/changed/$name/include/openssl/opensslv.h"
rebuild "$work/changed"
check "an entry with a changed file is not used" [ "$rc" -ne 0 ]
check "the script says so" grep -q "is not what its build recorded" <<<"$said"
check "and builds it again" grep -q "configuring for win32" <<<"$said"
check "the changed entry is gone" [ ! -e "$work/changed/$name" ]

# Paths added to an entry (a symbolic link, a folder) make it differ from its record too.
for added in link folder; do
  new_cache "$work/added-$added"
  cp -a "$entry" "$work/added-$added/$name"
  if [ "$added" = link ]; then
    ln -s /etc/passwd "$work/added-$added/$name/include/openssl/extra.h"
  else
    mkdir "$work/added-$added/$name/include/openssl/extra"
  fi
  rebuild "$work/added-$added"
  check "an entry with a $added added is not used" grep -q "is not what its build recorded" <<<"$said"
done

# An entry that another build-openssl.sh made is not used: the script's steps are in its key.
mkdir -p "$work/other-script"
cp -a scripts/. "$work/other-script/"
echo "# another step" >>"$work/other-script/build-openssl.sh"
new_cache "$work/e"
cp -a "$entry" "$work/e/$name"
said=$(KWRSA_CACHE=$work/e PATH="$work/failing-compiler:$PATH" timeout -k 5 300 \
       bash "$work/other-script/build-openssl.sh" win32 2>&1)
check "an entry of another build-openssl.sh is not used" grep -q "configuring for win32" <<<"$said"

# A source download that differs from what was fetched is set aside and fetched again. The
# archive here is an apt-get that serves the real download, or one that fails, as it does with no
# network: neither case needs the network.
mkdir -p "$work/archive" "$work/offline"
printf '#!/bin/sh
[ "$1" = source ] || exit 1
cp -a "%s/." .
' "$real_cache/sources/$sources" \
  >"$work/archive/apt-get"
printf '#!/bin/sh
echo "E: no network" >&2
exit 100
' >"$work/offline/apt-get"
chmod +x "$work/archive/apt-get" "$work/offline/apt-get"
damaged() {  # damaged CACHE: the real download with one of its tarballs changed
  mkdir -p "$1/sources"
  cp -a "$real_cache/sources/$sources/." "$1/sources/$sources"
  local tarball
  tarball=$(find "$1/sources/$sources" -name '*.orig.tar.gz' | head -n 1)
  printf 'damage' | dd of="$tarball" bs=1 seek=4096 conv=notrunc status=none
}
damaged "$work/damaged"
run "$work/damaged" scripts/openssl-source.txt env PATH="$work/archive:$work/failing-compiler:$PATH"
check "a damaged source is set aside" grep -q "set aside as $sources.damaged" <<<"$said"
check "and fetched again" grep -q "fetching Debian's openssl" <<<"$said"
check "the fetched source is whole" \
  bash -c 'cmp -s "$1/$3" "$2/$3"' _ "$work/damaged/sources/$sources" "$real_cache/sources/$sources" \
  "$(basename "$(find "$real_cache/sources/$sources/" -name '*.orig.tar.gz' | head -n 1)")"
check "and was unpacked and configured" grep -q "configuring for win32" <<<"$said"
damaged "$work/offline-cache"
run "$work/offline-cache" scripts/openssl-source.txt env PATH="$work/offline:$work/failing-compiler:$PATH"
check "with no network, a damaged source fails at once" [ "$rc" -eq 1 ]
check "saying which source and that fetching it needs the network" \
  grep -q "could not fetch Debian's openssl $version source package.*needs the network" <<<"$said"
check "and nothing is configured" bash -c '! grep -q "configuring for" <<<"$1"' _ "$said"

# A second build of the same entry waits for the first: while the lock is held, the script
# cannot get as far as checking the source (which would fail at once with this pin).
# The entry of that pin is named by its digest.
new_cache "$work/c"
wrong_name=${name/${digest:0:12}/000000000000}
check "an entry is named by the digest of its pin" [ "$wrong_name" != "$name" ]
flock "$work/c/$wrong_name.lock" sh -c ': >"$1"; sleep 60' _ "$work/c/held" &
holder=$!
# Until the lock is really held, however slow the machine.
for _ in $(seq 1 600); do [ -e "$work/c/held" ] && break; sleep 0.1; done
said=$(KWRSA_CACHE=$work/c KWRSA_OPENSSL_PIN=$work/wrong.pin timeout 3 \
       bash scripts/build-openssl.sh win32 2>&1)
rc=$?
pkill -P "$holder" 2>/dev/null  # the holder's own child, then the holder
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
check "a second build of an entry waits for the first" [ "$rc" -eq 124 ]

# A user who cannot run apt is told what to do when the lists lack the version.
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
  mkdir -p "$work/d" && chown nobody "$work/d"
  pin "$work/unlisted.pin" 9.9.9-1 "$digest"
  chmod 644 "$work/unlisted.pin"
  run "$work/d" "$work/unlisted.pin" setpriv --reuid=nobody --regid=nogroup --clear-groups \
      env HOME="$work/d"
  check "a version the lists lack fails, as a user who cannot run apt" [ "$rc" -eq 1 ]
  check "and says that root must update the lists" grep -q "only root can update them" <<<"$said"
fi

finish build-openssl
