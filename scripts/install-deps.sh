#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what the build and the tests need on a Debian 12 machine, and only what is missing.
#   install-deps.sh native   compilers, CMake, OpenSSL headers, GoogleTest, Google Benchmark,
#                            Mono and Free Pascal for the example hosts
#   install-deps.sh windows  also the mingw-w64 cross compilers, Wine, the deb-src entries
#                            that OpenSSL's source package comes from, and what the release
#                            bundles and their checks use (llvm-dlltool, clang, lld-link, gdb),
#                            and, for the NuGet package, netstandard2.0's reference packages
#                            (the .NET SDK itself, dotnet, must be there: it is not Debian's)
#   install-deps.sh fuzz     native, plus the sanitizer and fuzzer runtime, valgrind, Capstone
#                            (which decodes the 32-bit kernel's steps for its trace), and what
#                            builds the fuzzers' OpenSSL from Debian's source package
#   install-deps.sh all      windows and fuzz together
#   install-deps.sh peers    the counterparts of examples/peers, which the native suite tests:
#                            Python's cryptography (and pip, setuptools, wheel and venv, which
#                            install its module), Node.js (and npm, which packs its module), PHP
#                            (and composer, which installs its module), the JDK and Go (Mono and
#                            openssl come with native)
set -euo pipefail

what=${1:-native}
export DEBIAN_FRONTEND=noninteractive

SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi

native_pkgs=(build-essential cmake ninja-build pkg-config libssl-dev openssl libgtest-dev
             libbenchmark-dev python3 mono-mcs mono-runtime fpc)
windows_pkgs=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
              gcc-mingw-w64-x86-64-posix binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
              wine wine32:i386 wine64 dpkg-dev patch perl make llvm clang lld unzip nodejs
              osslsigncode fpc-source gdb)
extra_pkgs=(clang llvm libclang-rt-14-dev valgrind libcapstone-dev)
peers_pkgs=(python3-cryptography python3-pip python3-setuptools python3-wheel python3-venv nodejs
            php-cli composer default-jdk-headless golang-go)

missing() {
  local p out=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || out+=("$p")
  done
  echo "${out[@]:-}"
}

updated=0
apt_install() {
  local need
  need=$(missing "$@")
  [ -z "$need" ] && return 0
  if [ "$updated" -eq 0 ]; then $SUDO apt-get update -qq; updated=1; fi
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -qq --no-install-recommends $need
}

# deb-src entries mirror the machine's own deb entries, so that source packages come from the
# same archive as the binaries: once with the machine's own suites, and once with Debian 13's
# (trixie), whose OpenSSL 3.5 (a long-term-support line) the Windows DLLs are built from. Only
# source entries are added: no binary package of the machine changes.
newer_codename=trixie
sources_changed=0
add_deb_src() {
  local dir=/etc/apt/sources.list.d own
  own=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  local tmp f
  tmp=$(mktemp)
  for f in "$dir"/*.sources; do
    [ -e "$f" ] || continue
    case "$f" in */kwrsa-deb-src.sources) continue ;; esac
    # Each stanza whose Types include deb, again with Types: deb-src, then with the suites of
    # the newer release.
    awk -v own="$own" -v newer="$newer_codename" '
         function flush(   i, line) {
           if (n > 0 && isdeb) {
             for (i = 1; i <= n; i++) print buf[i]
             print ""
             if (own != "" && own != newer) {
               for (i = 1; i <= n; i++) {
                 line = buf[i]
                 if (line ~ /^Suites:/) gsub(own, newer, line)
                 print line
               }
               print ""
             }
           }
           n = 0; isdeb = 0
         }
         /^[ \t]*$/ { flush(); next }
         /^Types:/ { for (i = 2; i <= NF; i++) if ($i == "deb") isdeb = 1
                     buf[++n] = "Types: deb-src"; next }
         { buf[++n] = $0 }
         END { flush() }' "$f" >>"$tmp"
  done
  if [ -s "$tmp" ] && ! cmp -s "$tmp" "$dir/kwrsa-deb-src.sources"; then
    $SUDO cp "$tmp" "$dir/kwrsa-deb-src.sources"
    sources_changed=1
  fi
  : >"$tmp"
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb[[:space:]]' /etc/apt/sources.list | sed 's/^deb/deb-src/' >"$tmp" || true
    if [ -n "$own" ] && [ "$own" != "$newer_codename" ]; then
      grep -E '^deb[[:space:]]' /etc/apt/sources.list |
        sed -E "s/^deb/deb-src/; s/([[:space:]])$own([-[:alnum:]]*)/\1$newer_codename\2/" >>"$tmp" || true
    fi
  fi
  if [ -s "$tmp" ] && ! cmp -s "$tmp" "$dir/kwrsa-deb-src.list"; then
    $SUDO cp "$tmp" "$dir/kwrsa-deb-src.list"
    sources_changed=1
  fi
  rm -f "$tmp"
}

# The CycloneDX library and its JSON Schema validator, which the release checks validate each
# bundle's SBOM with: the versions tests/release/sbom-validator.txt names, from the npm
# registry, into a cache outside the clone keyed by that list.
sbom_validator() {
  local list here cache dir
  here=$(cd "$(dirname "$0")/.." && pwd)
  list=$here/tests/release/sbom-validator.txt
  cache=${KWRSA_CACHE:-${XDG_CACHE_HOME:-${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}/.cache}/kwrsa}
  dir=$cache/npm-sbom-$(sha256sum <"$list" | cut -c1-12)
  [ -f "$dir/.complete" ] && return 0
  command -v npm >/dev/null || apt_install npm
  rm -rf "$dir" && mkdir -p "$dir"
  # shellcheck disable=SC2046
  npm install --prefix "$dir" --no-audit --no-fund --loglevel=error $(cat "$list")
  touch "$dir/.complete"
}

# The reference packages that src/dotnet/reference-packages.txt names, which the NuGet package's
# managed assembly is compiled against: fetched once by name by dotnet's own restore from the
# machine's NuGet sources, into the source cache (a second build of the release shares it, as it
# shares OpenSSL's source), keyed by that list and checked against its SHA-512.
dotnet_references() {
  local here list cache dir tmp name version sha512 file
  if ! command -v dotnet >/dev/null; then
    echo "install-deps.sh: no dotnet on PATH: install the .NET SDK (10 or later), which builds" \
         "the NuGet package's managed assembly and runs its tests" >&2
    exit 1
  fi
  here=$(cd "$(dirname "$0")/.." && pwd)
  list=$here/src/dotnet/reference-packages.txt
  cache=${KWRSA_CACHE:-${XDG_CACHE_HOME:-${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}/.cache}/kwrsa}
  dir=${KWRSA_SOURCE_CACHE:-$cache/sources}/nuget-$(sha256sum <"$list" | cut -c1-12)
  [ -f "$dir/.complete" ] && return 0
  tmp=$(mktemp -d)
  # netstandard2.0's implicit reference brings NETStandard.Library and what it needs.
  printf '%s\n' '<Project Sdk="Microsoft.NET.Sdk">' \
    '  <PropertyGroup><TargetFramework>netstandard2.0</TargetFramework></PropertyGroup>' \
    '</Project>' >"$tmp/references.csproj"
  rm -rf "$dir" && mkdir -p "$dir"
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$tmp/references.csproj" --packages "$dir" -v quiet
  rm -rf "$tmp"
  while read -r name version sha512; do
    case "$name" in ''|'#'*) continue ;; esac
    file=$dir/${name,,}/$version/${name,,}.$version.nupkg
    if ! [ -f "$file" ] || [ "$(sha512sum <"$file" | cut -d' ' -f1)" != "$sha512" ]; then
      echo "install-deps.sh: $name $version is not the package that $list names" >&2
      exit 1
    fi
  done <"$list"
  touch "$dir/.complete"
}

case "$what" in
  native) apt_install "${native_pkgs[@]}" ;;
  peers)
    apt_install "${peers_pkgs[@]}"
    command -v npm >/dev/null || apt_install npm  # NodeSource's nodejs carries its own
    ;;
  fuzz)
    # The sanitizer runtime and valgrind, and what builds the pinned OpenSSL natively for the
    # fuzzers (scripts/build-openssl.sh native): the deb-src entries and the source tools.
    add_deb_src
    if [ "$sources_changed" = 1 ]; then $SUDO apt-get update -qq; updated=1; fi
    apt_install "${native_pkgs[@]}" "${extra_pkgs[@]}" dpkg-dev patch perl make
    ;;
  windows|all)
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      $SUDO dpkg --add-architecture i386
      updated=0
    fi
    add_deb_src
    if [ "$sources_changed" = 1 ]; then $SUDO apt-get update -qq; updated=1; fi
    apt_install "${native_pkgs[@]}" "${windows_pkgs[@]}"
    if [ "$what" = all ]; then apt_install "${extra_pkgs[@]}"; fi
    sbom_validator
    dotnet_references
    ;;
  *) echo "usage: $0 native|fuzz|windows|all|peers" >&2; exit 2 ;;
esac
