#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds Free Pascal's Windows units (and its 32-bit x86 compiler) from Debian's fpc-source,
# for compiling the Pascal example host for the DLLs, and prints the folder that holds them:
#   build-fpc-cross.sh        -> DIR, with DIR/bin/ppc386 and DIR/units/{i386-win32,x86_64-win64}
# Debian ships Free Pascal for Linux only; its source package builds the rest in seconds. The
# result is cached outside the clone (KWRSA_CACHE, default ~/.cache/kwrsa), keyed by the
# installed fpc-source and fpc versions and this script, and built once however many builds ask.
set -euo pipefail
export HOME="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"
log() { echo "build-fpc-cross: $*" >&2; }

version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || true; }
source_version=$(version fpc-source)
[ -n "$source_version" ] || { log "fpc-source is not installed (run scripts/install-deps.sh windows)"; exit 1; }
src=$(find /usr/share/fpcsrc -mindepth 1 -maxdepth 1 -type d | sort | tail -n 1)
msg=$(dirname "$(command -v ppcx64)")/../lib/x86_64-linux-gnu/fpc/$(basename "$src")/msg
[ -d "$msg" ] || msg=$(find /usr/lib -type d -path "*/fpc/$(basename "$src")/msg" | head -n 1)
[ -d "$msg" ] || { log "no message files of the installed Free Pascal"; exit 1; }

cache=${KWRSA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kwrsa}
key=$( { echo "$source_version"; version fp-compiler-"$(basename "$src")"; cat "$0"; } | sha256sum | cut -c1-12)
entry=$cache/fpc-cross-$key
[ -f "$entry/.complete" ] && { echo "$entry"; exit 0; }
mkdir -p "$cache"
exec 9>"$entry.lock"
flock 9
[ -f "$entry/.complete" ] && { echo "$entry"; exit 0; }

work=$(mktemp -d "$cache/fpc-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The compiler and the run-time library are all it takes (not the packages, most of the source).
mkdir -p "$work/src"
cp -r "$src/compiler" "$src/rtl" "$work/src/"
find "$src" -maxdepth 1 -type f -exec cp {} "$work/src/" \;
log "building ppc386 and the win32 and win64 units in $work"
# The compiler for 32-bit x86, built by the installed x86-64 one; the utilities after it fail,
# and are not needed.
mkdir -p "$work/src/compiler/msg"
cp "$msg"/* "$work/src/compiler/msg/"
(cd "$work/src/compiler" && fpcmake -Tall >&2 && make PPC_TARGET=i386 FPC=ppcx64 >&2) || true
[ -x "$work/src/compiler/ppc386" ] || { log "ppc386 was not built"; exit 1; }
# Debian's source lacks the CPUs' makefile.cpu (the include files the system unit is made of).
for cpu in i386 x86_64; do
  printf 'CPUINCNAMES=%s\n' "$(cd "$work/src/rtl/$cpu" && ls -- *.inc | tr '\n' ' ')" \
    >"$work/src/rtl/$cpu/makefile.cpu"
done
(cd "$work/src/rtl" && fpcmake -Tall -r >&2 &&
 make -C win32 FPC="$work/src/compiler/ppc386" OS_TARGET=win32 CPU_TARGET=i386 >&2 &&
 make -C win64 FPC=ppcx64 OS_TARGET=win64 CPU_TARGET=x86_64 >&2)
rm -rf "$entry"
mkdir -p "$work/out/bin"
cp "$work/src/compiler/ppc386" "$work/out/bin/"
cp -r "$work/src/rtl/units" "$work/out/units"
mv "$work/out" "$entry"
touch "$entry/.complete"
echo "$entry"
