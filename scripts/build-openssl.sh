#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds a static OpenSSL 3 for a Windows target with mingw-w64 and prints its install prefix.
#   build-openssl.sh win32|win64
# The source is Debian's source package "openssl" of exactly the version that
# scripts/openssl-source.txt names (from Debian 13, whose deb-src entries install-deps.sh adds),
# checked against the SHA-256 recorded there; or the tarball of any OpenSSL 3 named by
# OPENSSL_TARBALL, for trying another OpenSSL by hand.
# Beside the libraries and headers, the entry holds OpenSSL's licence (LICENSE.txt) and what was
# built (kwrsa-openssl.txt: version, source, package version), for the version resource and
# the notices of a release.
# The result is cached outside the clone (KWRSA_CACHE, default ~/.cache/kwrsa), keyed by the
# OpenSSL version, the target and a digest of how it is built (options and patches), so that
# later runs reuse it and a change of version or options never reuses an old build. Two builds of
# one entry at once wait for each other.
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
# The project's patches: the CPU set-up takes only what the CPU reports, never OPENSSL_ia32cap;
# and OpenSSL's fatal-error reporter and service check take the branches without a window
# system (no message box, window station, event log or lookup in the host's executable).
patches=("$here/patches/openssl-cpuid-ignore-environment.patch"
         "$here/patches/openssl-no-window-system.patch")
# The DLL lives inside other programs, so its OpenSSL can read and load nothing: no
# configuration file, no engine, no provider module, no shared-object loader, no terminal
# prompt, and it never pins the module that holds it, so that a host can unload the DLL.
options=(no-shared no-tests no-module no-autoload-config no-dso no-engine no-ui-console
         no-pinshared)
# It carries only what the transforms and kwrsa reach: RSA with its padding, the digests and
# the random generator's cipher, and the TLS library's initialisation. No network code (QUIC,
# DTLS, sockets, HTTP), no certificate store, no async jobs, no other public-key scheme, no
# message formats, no cipher or digest beyond those, no error strings.
options+=(no-quic no-dtls no-sock no-http no-winstore no-async no-cms no-cmp no-ct no-ocsp no-ts
          no-srp no-psk no-srtp no-dh no-dsa no-ec no-ecx no-sm2 no-sm3 no-sm4 no-ml-kem no-ml-dsa
          no-slh-dsa no-des no-rc2 no-rc4 no-bf no-cast no-idea no-seed no-camellia no-aria
          no-chacha no-poly1305 no-md4 no-mdc2 no-rmd160 no-whirlpool no-blake2 no-scrypt
          no-siphash no-cmac no-ocb no-siv no-legacy no-comp no-rfc3779 no-ssl-trace no-err)
# Built hardened, as the library is.
options+=(-fstack-protector-strong -D_FORTIFY_SOURCE=2)
# Directories compiled into OpenSSL, which nothing reads after the options above. They are
# fixed, so that no path of the machine that built it ends up in the DLL; the build is
# installed under the cache entry with DESTDIR.
fixed_prefix=/kwrsadll/openssl
layout=3  # what an entry holds; a change makes new entries
recipe=$( { printf '%s\n' "$target" "${options[@]}" "$fixed_prefix" "$layout"; cat "${patches[@]}"; } |
          sha256sum | cut -c1-12)

entry() { echo "$cache/openssl-${1//[:~]/_}-$source_kind-$target-$recipe"; }

if [ "$source_kind" = debian ]; then
  pin=${KWRSA_OPENSSL_PIN:-$here/openssl-source.txt}  # another pin file: for the script's tests
  version=$(sed -n 's/^version=//p' "$pin")
  dsc_sha256=$(sed -n 's/^dsc_sha256=//p' "$pin")
  [ -n "$version" ] && [ -n "$dsc_sha256" ] || { log "$pin names no version and digest"; exit 1; }
fi
prefix=$(entry "$version")
[ -f "$prefix/.complete" ] && { echo "$prefix"; exit 0; }

# One build of an entry at a time: a second waits, then finds the first one's result.
exec 9>"$prefix.lock"
flock 9
[ -f "$prefix/.complete" ] && { echo "$prefix"; exit 0; }

if [ "$source_kind" = debian ]; then
  offered() { apt-cache showsrc openssl 2>/dev/null | grep -qx "Version: $version"; }
  if ! offered; then
    if [ "$(id -u)" -eq 0 ]; then
      apt-get update -qq >&2
    else
      log "the source lists do not offer openssl $version, and only root can update them: run" \
          "scripts/install-deps.sh windows as root (it adds Debian 13's deb-src entries), or apt-get update"
      exit 1
    fi
  fi
  offered || { log "no deb-src entry offers the openssl source package $version" \
                   "(run scripts/install-deps.sh windows; see scripts/openssl-source.txt)"; exit 1; }
fi

work=$(mktemp -d "$cache/build-$target.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
if [ "$source_kind" = tarball ]; then
  tar -xf "$OPENSSL_TARBALL"
else
  # The source package's files are kept too, so that a build for the other target or with other
  # options fetches nothing; they are checked again at every use.
  sources=$cache/sources/openssl-${version//[:~]/_}
  mkdir -p "$cache/sources"
  exec 8>"$sources.lock"
  flock 8
  if [ ! -f "$sources/.complete" ]; then
    log "fetching Debian's openssl $version source package"
    rm -rf "$sources" && mkdir -p "$sources"
    (cd "$sources" && apt-get source --download-only -qq "openssl=$version" >&2) ||
      { log "the openssl $version source package could not be fetched"; exit 1; }
    touch "$sources/.complete"
  fi
  flock -u 8
  dsc=$(find "$sources/" -maxdepth 1 -name 'openssl_*.dsc' | head -n 1)
  got=
  if [ -n "$dsc" ]; then got=$(sha256sum "$dsc" | cut -d' ' -f1); fi
  [ "$got" = "$dsc_sha256" ] ||
    { log "the openssl $version .dsc has SHA-256 ${got:-(none)}, not $dsc_sha256 as $pin records"; exit 1; }
  # Unpacking checks every tarball against the checksums of the .dsc, and applies Debian's patches.
  dpkg-source -q -x "$dsc" "openssl-src" >&2
fi
src=$(find . -maxdepth 1 -mindepth 1 -type d -name 'openssl*' | head -n 1)
[ -n "$src" ] || { log "the source did not unpack"; exit 1; }
cd "$src"
# Debian's pic patch makes the 32-bit x86 assembly ELF position-independent (GOT relocations),
# which COFF cannot represent; Windows needs the upstream form.
if [ -f debian/patches/pic.patch ]; then
  patch -R -p1 -s <debian/patches/pic.patch >&2
fi
for p in "${patches[@]}"; do
  patch -p1 -s --no-backup-if-mismatch <"$p" >&2
done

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
  echo "patches=$(for p in "${patches[@]}"; do basename "$p"; done | tr '\n' ' ' | sed 's/ $//')"
} >"$prefix/kwrsa-openssl.txt"
touch "$prefix/.complete"
echo "$prefix"
