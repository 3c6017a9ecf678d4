#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds a static OpenSSL 3 for a Windows target with mingw-w64, or natively for the PEM fuzzer's
# comparison, and prints its install prefix.
#   build-openssl.sh win32|win64|native
# The source is Debian's source package "openssl" of exactly the version that
# scripts/openssl-source.txt names (from Debian 13, whose deb-src entries install-deps.sh adds),
# checked against the SHA-256 recorded there; or the tarball of any OpenSSL 3 named by
# OPENSSL_TARBALL, for trying another OpenSSL by hand.
# Beside the libraries and headers, the entry holds OpenSSL's licence (LICENSE.txt) and what was
# built (kwrsa-openssl.txt: version, source, package version, options, and each patch applied or
# reversed, with its SHA-256; the patches themselves under patches/), for the version resource,
# the notices and the SBOM of a release.
# The result is cached outside the clone (KWRSA_CACHE, default ~/.cache/kwrsa), keyed by the
# OpenSSL version, the pinned digest of its source, the target and a digest of how it is built
# (options and patches), so that a change of any of them never reuses an old build. The entry's
# .complete records the SHA-256 of every file it holds, and every reuse checks them: an entry
# that differs is built again. A source download that no longer matches what was fetched is set
# aside and fetched again. Two builds of one entry at once wait for each other. Once the source is
# fetched, a build needs no network.
set -euo pipefail
export HOME="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"  # caches live under it

target=${1:?usage: build-openssl.sh win32|win64|native}
case "$target" in
  win32) triplet=i686-w64-mingw32; os=mingw ;;
  win64) triplet=x86_64-w64-mingw32; os=mingw64 ;;
  native) triplet=; os=linux-x86_64 ;;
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
# The project's patches:
# - cpuid-ignore-environment: the CPU set-up takes only what the CPU reports, never
#   OPENSSL_ia32cap;
# - no-window-system: the fatal-error reporter and the service check take the branches without a
#   window system (no message box, window station, event log or lookup in the host's executable);
# - shared-generator: the public and private random generators are the locked primary one, so
#   that no generator lives per thread, and the DLL's release of a thread's state after each call
#   makes none anew;
# - seed-rtlgenrandom: the primary's seed comes from the system's generator through RtlGenRandom
#   (ADVAPI32, already imported), not through a CryptoAPI provider loaded and freed for each seed;
# - error-marks-make-no-state: an error mark on a thread without an error queue makes none (the
#   queue is empty, so the mark does nothing), so that a call that raises no error leaves no
#   per-thread state to release.
patches=("$here/patches/openssl-cpuid-ignore-environment.patch"
         "$here/patches/openssl-no-window-system.patch"
         "$here/patches/openssl-shared-generator.patch"
         "$here/patches/openssl-seed-rtlgenrandom.patch"
         "$here/patches/openssl-error-marks-make-no-state.patch")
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
# Natively, the fuzz build links it into a shared library too.
if [ "$target" = native ]; then options+=(-fPIC); fi
# Directories compiled into OpenSSL, which nothing reads after the options above. They are
# fixed, so that no path of the machine that built it ends up in the DLL; the build is
# installed under the cache entry with DESTDIR.
fixed_prefix=/kwrsadll/openssl
layout=4  # what an entry holds; a change makes new entries
# The packages whose programs make the library's bytes, at their installed versions: another
# compiler, assembler or perl (which writes the assembly) makes another entry, so that an entry
# always matches what a build of the DLL records of its toolchain (KWRSADll.buildinfo).
case "$target" in
  native) toolchain=(gcc-12 binutils libc6-dev perl) ;;
  *) arch=${triplet%%-*}; arch=${arch/_/-}
     toolchain=("gcc-mingw-w64-$arch-posix" "binutils-mingw-w64-$arch" "mingw-w64-$arch-dev"
                mingw-w64-common perl) ;;
esac
toolchain_versions=$(dpkg-query -W -f='${Package}=${Version}\n' "${toolchain[@]}") ||
  { log "the toolchain is not installed (${toolchain[*]}): run scripts/install-deps.sh"; exit 1; }
# The recipe: the options, the toolchain, the patches, and this script itself, whose steps make the
# entry.
recipe=$( { printf '%s\n' "$target" "${options[@]}" "$fixed_prefix" "$layout" "$toolchain_versions"
            cat "${patches[@]}" "$here/build-openssl.sh"; } | sha256sum | cut -c1-12)

if [ "$source_kind" = debian ]; then
  pin=${KWRSA_OPENSSL_PIN:-$here/openssl-source.txt}  # another pin file: for the script's tests
  version=$(sed -n 's/^version=//p' "$pin")
  source_sha256=$(sed -n 's/^dsc_sha256=//p' "$pin")
  [ -n "$version" ] && [ -n "$source_sha256" ] || { log "$pin names no version and digest"; exit 1; }
else
  source_sha256=$(sha256sum "$OPENSSL_TARBALL" | cut -d' ' -f1)
fi
prefix=$cache/openssl-${version//[:~]/_}-$source_kind-${source_sha256:0:12}-$target-$recipe

# A folder's .complete: every path in it, written last, so that it stands only for a whole folder:
# a file with its SHA-256, a folder as "folder", a symbolic link with its target, anything else as
# what it is. The folder is used only while it holds exactly the recorded paths, each as recorded.
listing() {
  (cd "$1" && find . -mindepth 1 ! -name '.complete*' -printf '%P\t%y\t%l\n' | LC_ALL=C sort |
     while IFS=$'\t' read -r path type target; do
       case "$type" in
         f) printf '%s  file %s\n' "$(sha256sum <"$path" | cut -d' ' -f1)" "$path" ;;
         d) printf 'folder %s\n' "$path" ;;
         l) printf 'link %s -> %s\n' "$path" "$target" ;;
         *) printf 'other(%s) %s\n' "$type" "$path" ;;
       esac
     done)
}
complete() {
  listing "$1" >"$1/.complete.tmp"
  mv "$1/.complete.tmp" "$1/.complete"
}
intact() {
  [ -s "$1/.complete" ] && [ "$(listing "$1")" = "$(cat "$1/.complete")" ]
}
intact "$prefix" && { echo "$prefix"; exit 0; }

# One build of an entry at a time: a second waits, then finds the first one's result. An entry
# that differs from its record is built again (in its place, below).
exec 9>"$prefix.lock"
flock 9
intact "$prefix" && { echo "$prefix"; exit 0; }
if [ -e "$prefix/.complete" ]; then
  log "the cached $(basename "$prefix") is not what its build recorded (a file changed, went" \
      "or was added): building it again"
  rm -rf "$prefix"
fi

work=$(mktemp -d "$cache/build-$target.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
if [ "$source_kind" = tarball ]; then
  tar -xf "$OPENSSL_TARBALL"
else
  # The source package's files are kept too, so that a build for the other target or with other
  # options fetches nothing; they are checked again at every use.
  # Their .complete records the SHA-256 of each file as fetched: a file that differs since (a
  # damaged disk, an interrupted copy) sets the download aside, and it is fetched again.
  # KWRSA_SOURCE_CACHE: where the downloads are kept, if not beside the builds (a second build
  # with a build cache of its own takes the verified download of the first).
  source_cache=${KWRSA_SOURCE_CACHE:-$cache/sources}
  sources=$source_cache/openssl-${version//[:~]/_}
  set_aside() { rm -rf "$sources.damaged" && mv "$sources" "$sources.damaged"; }
  mkdir -p "$source_cache"
  exec 8>"$sources.lock"
  flock 8
  if [ -e "$sources/.complete" ] && ! intact "$sources"; then
    set_aside
    log "the fetched openssl $version source package differs from what was fetched: set aside" \
        "as $(basename "$sources").damaged, fetching it again"
  fi
  # Only a missing download needs the network: the source lists, then the fetch, each tried once.
  if [ ! -f "$sources/.complete" ]; then
    needs_network="fetching it needs the network (Debian's source archive); once fetched, it is kept in $source_cache"
    offered() { apt-cache showsrc openssl 2>/dev/null | grep -qx "Version: $version"; }
    if ! offered; then
      if [ "$(id -u)" -ne 0 ]; then
        log "the source lists do not offer openssl $version, and only root can update them: run" \
            "scripts/install-deps.sh windows as root (it adds Debian 13's deb-src entries), or apt-get update"
        exit 1
      fi
      apt-get update -qq -o Acquire::Retries=0 >&2 ||
        { log "could not fetch Debian's openssl $version source package: the source lists could not be updated; $needs_network"; exit 1; }
    fi
    offered || { log "no deb-src entry offers the openssl source package $version" \
                     "(run scripts/install-deps.sh windows; see scripts/openssl-source.txt)"; exit 1; }
    log "fetching Debian's openssl $version source package"
    rm -rf "$sources" && mkdir -p "$sources"
    (cd "$sources" && apt-get source --download-only -qq -o Acquire::Retries=0 "openssl=$version" >&2) ||
      { rm -rf "$sources"; log "could not fetch Debian's openssl $version source package; $needs_network"; exit 1; }
    complete "$sources"
  fi
  flock -u 8
  dsc=$(find "$sources/" -maxdepth 1 -name 'openssl_*.dsc' | head -n 1)
  got=
  if [ -n "$dsc" ]; then got=$(sha256sum "$dsc" | cut -d' ' -f1); fi
  [ "$got" = "$source_sha256" ] ||
    { log "the openssl $version .dsc has SHA-256 ${got:-(none)}, not $source_sha256 as $pin records"; exit 1; }
  # Unpacking checks every tarball against the checksums of the .dsc, and applies Debian's patches.
  if ! dpkg-source -q -x "$dsc" "openssl-src" >&2; then
    flock 8
    set_aside
    log "the fetched openssl $version source package does not unpack: set aside as" \
        "$(basename "$sources").damaged; the next run fetches it again"
    exit 1
  fi
fi
src=$(find . -maxdepth 1 -mindepth 1 -type d -name 'openssl*' | head -n 1)
[ -n "$src" ] || { log "the source did not unpack"; exit 1; }
cd "$src"
# What the build did to the source, in order, for kwrsa-openssl.txt: "name:sha256" each. The
# patches themselves go into the entry (patches/debian, patches/reversed, patches/kwrsa).
mkdir -p "$work/stage-patches/debian" "$work/stage-patches/reversed" "$work/stage-patches/kwrsa"
recorded() { echo "$(basename "$1"):$(sha256sum "$1" | cut -d' ' -f1)"; }
debian_series=() reversed=() ours=()
# dpkg-source applied Debian's whole series.
if [ -f debian/patches/series ]; then
  while read -r name _; do
    case "$name" in ''|'#'*) continue ;; esac
    debian_series+=("$(recorded "debian/patches/$name")")
    cp "debian/patches/$name" "$work/stage-patches/debian/"
  done <debian/patches/series
fi
# Debian's pic patch makes the 32-bit x86 assembly ELF position-independent (GOT relocations),
# which COFF cannot represent; Windows needs the upstream form. It is taken out for every target,
# so that the fuzzer's OpenSSL is the DLLs' one.
if [ -f debian/patches/pic.patch ]; then
  patch -R -p1 -s <debian/patches/pic.patch >&2
  reversed+=("$(recorded debian/patches/pic.patch)")
  cp debian/patches/pic.patch "$work/stage-patches/reversed/"
fi
for p in "${patches[@]}"; do
  patch -p1 -s --no-backup-if-mismatch <"$p" >&2
  ours+=("$(recorded "$p")")
  cp "$p" "$work/stage-patches/kwrsa/"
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
if [ -n "$triplet" ]; then
  compilers=(--cross-compile-prefix="$triplet-" CC=gcc-posix CXX=g++-posix)
else
  compilers=(CC=gcc CXX=g++)
fi
./Configure "$os" "${options[@]}" "${compilers[@]}" \
  --prefix="$fixed_prefix" --libdir=lib --openssldir="$fixed_prefix/ssl" >&2
make -s -j"$(nproc)" build_libs >&2
make -s DESTDIR="$work/stage" install_dev >&2
rm -rf "$prefix"
mv "$work/stage$fixed_prefix" "$prefix"
cp LICENSE.txt "$prefix/LICENSE.txt"
mv "$work/stage-patches" "$prefix/patches"
upstream=$(sed -n 's/^#[[:space:]]*define[[:space:]]*OPENSSL_VERSION_STR[[:space:]]*"\(.*\)"/\1/p' \
           "$prefix/include/openssl/opensslv.h")
{
  echo "version=$upstream"
  echo "source=$source_kind"
  if [ "$source_kind" = debian ]; then echo "package=$version"; fi
  echo "source_sha256=$source_sha256"
  echo "options=${options[*]}"
  echo "debian_patches=${debian_series[*]}"
  echo "reversed_patches=${reversed[*]}"
  echo "patches=${ours[*]}"
  echo "toolchain=$(echo "$toolchain_versions" | tr '\n' ' ' | sed 's/ $//')"
} >"$prefix/kwrsa-openssl.txt"
complete "$prefix"
echo "$prefix"
