#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs a build tree into a staging folder (DESTDIR) and builds a small program against the
# installed library both ways a C or C++ program finds it, CMake's package and pkg-config; each
# must run.
#   check_install.sh BUILD_DIR WORK_DIR PRIVATE.pem PUBLIC.pem
set -euo pipefail
build=$1 work=$2 private=$3 public=$4
here=$(cd "$(dirname "$0")" && pwd)
prefix=/opt/kwrsadll
stage=$work/stage
rm -rf "$work"
mkdir -p "$work"

DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$work/install.log"
root=$stage$prefix
library=$(find "$root" -name 'KWRSADll.so.*.*.*' | head -n 1)
[ -n "$library" ] || { echo "no versioned KWRSADll.so installed"; exit 1; }
libdir=$(dirname "$library")
for f in "$root/include/KWRSADll.h" "$libdir/KWRSADll.so" "$libdir/pkgconfig/KWRSADll.pc" \
         "$libdir/cmake/KWRSADll/KWRSADllConfig.cmake"; do
  [ -e "$f" ] || { echo "not installed: ${f#"$stage"}"; exit 1; }
done
soname=$(readelf -d "$libdir/KWRSADll.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = KWRSADll.so.1 ] || { echo "soname is '$soname', not KWRSADll.so.1"; exit 1; }
echo "installed: $(cd "$stage" && find . -type f -o -type l | sort | tr '\n' ' ')"

export LD_LIBRARY_PATH=$libdir
echo "== CMake: find_package(KWRSADll)"
cmake -S "$here/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$root" >"$work/cmake.log"
cmake --build "$work/cmake" >>"$work/cmake.log"
"$work/cmake/consumer" "$private" "$public"

echo "== pkg-config KWRSADll"
flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs KWRSADll)
echo "pkg-config: $flags"
# shellcheck disable=SC2086
cc -o "$work/pkgconfig-consumer" "$here/consumer/consumer.c" $flags
"$work/pkgconfig-consumer" "$private" "$public"

echo "== the installed kwrsa finds the installed library"
out=$(env -u LD_LIBRARY_PATH "$root/bin/kwrsa" check)
grep -q "^library: $libdir/KWRSADll.so" <<<"$out" || { echo "$out" | head -3; echo "kwrsa checked another library"; exit 1; }
grep "^check:" <<<"$out"
grep -q "^check: [0-9]* passed, 0 failed" <<<"$out"
