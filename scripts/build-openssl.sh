#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds a static OpenSSL 3 for a Windows target with mingw-w64 and prints its install prefix.
#   build-openssl.sh win32|win64
# The source is Debian's source package "openssl" of the 3.5 line (long-term support; from
# Debian 13, whose deb-src entries install-deps.sh adds), or the tarball of any OpenSSL 3 named
# by OPENSSL_TARBALL. KWRSA_OPENSSL_SERIES picks another line of the source package.
# Beside the libraries and headers, the entry holds OpenSSL's licence (LICENSE.txt) and what was
# built (kwrsa-openssl.txt: version, source, package version), for the version resource and
# the notices of a release.
# The result is cached outside the clone (KWRSA_CACHE, default ~/.cache/kwrsa), keyed by the
# OpenSSL version, the target and a digest of how it is built (options and patches), so that
# later runs reuse it and a change of options never reuses an old build.
set -euo pipefail
export HOME="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"  # caches live under it

target=${1:?usage: build-openssl.sh win32|win64}
case "$target" in
  win32) triplet=i686-w64-mingw32; os=mingw ;;
  win64) triplet=x86_64-w64-mingw32; os=mingw64 ;;
  *) echo "build-openssl.sh: unknown target $target" >&2; exit 2 ;;
esac

cache=${KWRSA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kwrsa}
mkdir -p "$cache"
log() { echo "build-openssl: $*" >&2; }

# The version decides the cache entry before anything is downloaded.
if [ -n "${OPENSSL_TARBALL:-}" ]; then
  [ -f "$OPENSSL_TARBALL" ] || { log "no such tarball: $OPENSSL_TARBALL"; exit 1; }
  OPENSSL_TARBALL=$(realpath "$OPENSSL_TARBALL")
  version=$(basename "$OPENSSL_TARBALL" | sed -E 's/^openssl-([0-9][0-9A-Za-z.+~-]*)\.tar\.(gz|xz|bz2)$/\1/')
  [ "$version" != "$(basename "$OPENSSL_TARBALL")" ] || { log "cannot tell the version of $OPENSSL_TARBALL"; exit 1; }
  source_kind=tarball
else
  source_kind=debian
fi

here=$(cd "$(dirname "$0")" && pwd)
ia32cap_patch=$here/patches/openssl-cpuid-ignore-environment.patch
# The DLL lives inside other programs, so its OpenSSL can read and load nothing: no
# configuration file, no engine, no provider module, no shared-object loader, no terminal
# prompt, and it never pins the module that holds it, so that a host can unload the DLL.
options=(no-shared no-tests no-module no-autoload-config no-dso no-engine no-ui-console
         no-pinshared)
# Directories compiled into OpenSSL, which nothing reads after the options above. They are
# fixed, so that no path of the machine that built it ends up in the DLL; the build is
# installed under the cache entry with DESTDIR.
fixed_prefix=/kwrsadll/openssl
layout=2  # what an entry holds; a change makes new entries
recipe=$( { printf '%s\n' "$target" "${options[@]}" "$fixed_prefix" "$layout"; cat "$ia32cap_patch"; } |
          sha256sum | cut -c1-12)

entry() { echo "$cache/openssl-${1//[:~]/_}-$source_kind-$target-$recipe"; }

if [ "$source_kind" = debian ]; then
  series=${KWRSA_OPENSSL_SERIES:-3.5}
  list_versions() {
    apt-cache showsrc openssl 2>/dev/null | awk '/^Version:/ { print $2 }' |
      grep -E "^${series//./\\.}\\." | sort -u | sort -r -V
  }
  versions=$(list_versions)
  if [ -z "$versions" ]; then
    apt-get update -qq >&2
    versions=$(list_versions)
  fi
  [ -n "$versions" ] ||
    { log "no deb-src entry offers the openssl source package $series (run install-deps.sh windows)"; exit 1; }
  # Newest first; a version already built wins over fetching one.
  for v in $versions; do
    if [ -f "$(entry "$v")/.complete" ]; then entry "$v"; exit 0; fi
  done
else
  if [ -f "$(entry "$version")/.complete" ]; then entry "$version"; exit 0; fi
fi

work=$(mktemp -d "$cache/build-$target.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
if [ "$source_kind" = tarball ]; then
  tar -xf "$OPENSSL_TARBALL"
else
  # An archive may list a version whose files it no longer serves: take the newest that comes.
  version=
  for v in $versions; do
    log "fetching Debian's openssl $v source package"
    if apt-get source -qq "openssl=$v" >&2; then version=$v; break; fi
    rm -rf ./*
  done
  [ -n "$version" ] || { log "no listed openssl source package could be fetched"; exit 1; }
fi
prefix=$(entry "$version")
src=$(find . -maxdepth 1 -mindepth 1 -type d -name 'openssl*' | head -n 1)
[ -n "$src" ] || { log "the source did not unpack"; exit 1; }
cd "$src"
# Debian's pic patch makes the 32-bit x86 assembly ELF position-independent (GOT relocations),
# which COFF cannot represent; Windows needs the upstream form.
if [ -f debian/patches/pic.patch ]; then
  patch -R -p1 -s <debian/patches/pic.patch >&2
fi
# OpenSSL's CPU set-up takes only what the CPU reports, never OPENSSL_ia32cap.
patch -p1 -s --no-backup-if-mismatch <"$ia32cap_patch" >&2

# OpenSSL records its build date; it is taken from the source, so that the same source always
# gives the same library, whatever day and whichever commit of this project builds it.
if [ -f debian/changelog ]; then
  SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l debian/changelog -STimestamp)
else
  SOURCE_DATE_EPOCH=$(find . -type f -printf '%T@\n' | sort -n | tail -n 1 | cut -d. -f1)
fi
export SOURCE_DATE_EPOCH

log "configuring for $target in $work"
# CC and the tools take the cross prefix; the posix-thread compilers match the library's own.
./Configure "$os" "${options[@]}" \
  --cross-compile-prefix="$triplet-" CC=gcc-posix CXX=g++-posix \
  --prefix="$fixed_prefix" --libdir=lib --openssldir="$fixed_prefix/ssl" >&2
make -s -j"$(nproc)" build_libs >&2
make -s DESTDIR="$work/stage" install_dev >&2
rm -rf "$prefix"
mv "$work/stage$fixed_prefix" "$prefix"
cp LICENSE.txt "$prefix/LICENSE.txt"
upstream=$(sed -n 's/^#[[:space:]]*define[[:space:]]*OPENSSL_VERSION_STR[[:space:]]*"\(.*\)"/\1/p' \
           "$prefix/include/openssl/opensslv.h")
{
  echo "version=$upstream"
  echo "source=$source_kind"
  if [ "$source_kind" = debian ]; then echo "package=$version"; fi
  echo "options=${options[*]}"
} >"$prefix/kwrsa-openssl.txt"
touch "$prefix/.complete"
echo "$prefix"
