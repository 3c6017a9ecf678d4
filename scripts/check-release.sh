#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks the release bundles that `cmake --workflow --preset release` wrote to dist/, as a user
# gets them:
#   - dist/KWRSADll-VERSION-SHA256SUMS checks both zips;
#   - each bundle holds exactly its files, SHA256SUMS checks, the DLL names its debug file, its
#     version resource is right, and no file names a path of the machine that built it;
#   - its SBOM lists exactly the runtime parts that the binaries' link maps show, its
#     THIRD-PARTY-NOTICES gives whole every licence text it names, and its changelog's newest
#     version is the release's;
#   - under Wine, the example C host runs against the DLL of each unpacked bundle, and a host
#     compiled by clang for the MSVC target and linked by lld-link against KWRSADll.lib runs,
#     and against the import library that lib /def makes of KWRSADll.def on 64 bits;
#   - the bundle's CMake package serves a consumer built with MinGW and with clang-cl, and the
#     bundle of the other bitness is refused;
#   - every command of README.txt and examples\README.txt runs as written, from the folder it
#     names, on a freshly unpacked bundle (tests/release/run_text_commands.py reads them from the
#     texts and says how each is run here: the marks of a command line and how gcc, cl, csc and
#     fpc map to this machine's compilers are in its opening comment); the texts' lines are
#     within 100 characters and their titles' underlines as long as the titles;
#   - README.txt names the buildinfo's commit and says that the bundle is not signed; gdb finds
#     the DLL's debug information through its link; KWRSADll.pdb carries the GUID and age of the
#     DLL's CodeView record and names the exports and the library's own functions; kwrsa check and the C host name the cause
#     of a DLL that does not load (the other bundle's DLL, of the other bitness; the other
#     bundle's kwrsa.exe, a program; a missing file; a folder);
#   - the DLL's and kwrsa.exe's PE headers and imports hold to the oldest Windows they claim,
#     Windows Vista;
#   - the bundle names the commit it was built from (its buildinfo and version resources);
#   - a second build of the release from a clone in another folder, with another HOME, an
#     OpenSSL build cache of its own (the source download is the first's: no network) and
#     another python3 first on PATH, made by README.txt's own rebuild command, gives the same
#     zips and the same win32 DLL and kwrsa.exe, byte for byte, and scripts/compare-release.py
#     finds the machine's versions and every file the release's, and the same NuGet package;
#   - the NuGet package holds the bundles' DLLs byte for byte and the Linux library, says what it
#     is and what it holds (.nuspec, SBOM, buildinfo), and its xunit tests pass on .NET.
# KWRSA_SKIP_REBUILD=1 leaves out the second build.
set -euo pipefail
export HOME="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"
cd "$(dirname "$0")/.."
root=$(pwd)
version=$(sed -n 's/^project(KWRSADll VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
work=$(mktemp -d "${TMPDIR:-/tmp}/kwrsa-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck source=../tests/support/checks.sh
. tests/support/checks.sh

expected="CHANGELOG.txt KWRSADll.buildinfo lib/cmake/KWRSADll/KWRSADllConfig.cmake lib/cmake/KWRSADll/KWRSADllConfigVersion.cmake KWRSADll.cdx.json KWRSADll.def KWRSADll.dll KWRSADll.dll.debug KWRSADll.pdb KWRSADll.h KWRSADll.lib LICENSE README.txt SHA256SUMS THIRD-PARTY-NOTICES kwrsa.exe libKWRSADll.dll.a examples/README.txt examples/c_host/c_host.c examples/csharp_host/KWRSAHost.cs examples/python_host/kwrsa_host.py examples/pascal_host/kwrsa_host.pas $(git ls-files -- examples/peers | LC_ALL=C sort | paste -sd' ')"
openssl pkey -in tests/data/keys/rsa2048.pem -out "$work/private.pem"
openssl pkey -in tests/data/keys/rsa2048.pem -pubout -out "$work/public.pem"
{
  echo "static const char kPrivateKey[] ="; sed 's/^/"/; s/$/\\n"/' "$work/private.pem"; echo ";"
  echo "static const char kPublicKey[] ="; sed 's/^/"/; s/$/\\n"/' "$work/public.pem"; echo ";"
} >"$work/host_keys.h"

wine_for() {
  if [ "$1" = win64 ]; then
    if [ -x /usr/lib/wine/wine64 ]; then echo /usr/lib/wine/wine64; else echo wine64; fi
  else
    echo wine
  fi
}
export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
export WINEPREFIX=${KWRSA_WINEPREFIX:-$HOME/.cache/kwrsa/wine}
# One Wine server for the checks' length, ended (if this script started it) by its process id.
bash scripts/wineserver.sh start "$work/wineserver.state"
trap 'bash scripts/wineserver.sh stop "$work/wineserver.state"; rm -rf "$work"' EXIT
cache=${KWRSA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kwrsa}
# The CycloneDX validator that install-deps.sh put into the cache.
# The commit the bundles must name: this tree's.
commit=$(git rev-parse HEAD)
commit_text=$(cmake -DDIR="$root" -P cmake/KWRSASourceCommit.cmake 2>&1)
sbom_modules=$cache/npm-sbom-$(sha256sum <tests/release/sbom-validator.txt | cut -c1-12)/node_modules

# The zips' own sums, beside them.
sums=KWRSADll-$version-SHA256SUMS
[ "$(cut -d' ' -f3 "dist/$sums" 2>/dev/null | paste -sd' ')" = \
  "KWRSADll-$version-win32.zip KWRSADll-$version-win64.zip" ] &&
  (cd dist && sha256sum --quiet -c "$sums") && ok "dist/$sums checks both zips" ||
  fail "dist/$sums does not check both zips"
for target in win32 win64; do
  name=KWRSADll-$version-$target
  zip=dist/$name.zip
  [ -f "$zip" ] || { fail "$zip is missing"; continue; }
  unzip -q "$zip" -d "$work/$target"
  dir=$work/$target/$name
  listed=$(cd "$dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
  want=$(echo "$expected" | tr ' ' '\n' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
  [ "$listed" = "$want" ] && ok "$name holds exactly: $listed" ||
    fail "$name holds [$listed], expected [$want]"
  (cd "$dir" && sha256sum --quiet -c SHA256SUMS) && ok "$name: SHA256SUMS checks" ||
    fail "$name: SHA256SUMS does not check"
  triplet=$([ "$target" = win32 ] && echo i686-w64-mingw32 || echo x86_64-w64-mingw32)
  link=$("$triplet-objcopy" --dump-section .gnu_debuglink="$work/link-$target" "$dir/KWRSADll.dll" \
         "$work/copy-$target.dll" 2>/dev/null && tr -d '\0' <"$work/link-$target" | head -c 18)
  [ "$link" = KWRSADll.dll.debug ] && ok "$name: the DLL names KWRSADll.dll.debug" ||
    fail "$name: .gnu_debuglink is '$link'"
  # The link names the file and its CRC-32; the file must match it and hold the DWARF.
  python3 - "$work/link-$target" "$dir/KWRSADll.dll.debug" <<'PY' &&
import sys, zlib
link, debug = (open(p, "rb").read() for p in sys.argv[1:3])
sys.exit(0 if int.from_bytes(link[-4:], "little") == zlib.crc32(debug) else 1)
PY
  "$triplet-objdump" -h "$dir/KWRSADll.dll.debug" | grep -q '\.debug_info' &&
    ok "$name: KWRSADll.dll.debug matches the link's CRC and holds the debug information" ||
    fail "$name: KWRSADll.dll.debug does not match the DLL's link or holds no debug information"
  if "$triplet-objdump" -h "$dir/KWRSADll.dll" | grep -q '\.debug_'; then
    fail "$name: the DLL still carries debug sections"
  fi
  # The PDB: the GUID and age of the DLL's CodeView record, the exports and the library's own
  # functions among its public symbols.
  record=$("$triplet-objdump" -p "$dir/KWRSADll.dll" |
           sed -n 's/.*format RSDS signature \([0-9a-f]*\) age \([0-9]*\) pdb \(.*\))$/\1 \2 \3/p')
  summary=$(llvm-pdbutil dump -summary "$dir/KWRSADll.pdb" 2>&1)
  pdb_id="$(sed -n 's/^ *GUID: {\(.*\)}$/\1/p' <<<"$summary" | tr -d - | tr A-F a-f) $(sed -n 's/^ *Age: //p' <<<"$summary") KWRSADll.pdb"
  publics=$(llvm-pdbutil dump -publics "$dir/KWRSADll.pdb" 2>&1)
  [ -n "$record" ] && [ "$record" = "$pdb_id" ] && grep -q '`_\?KWRSAEncode\(@24\)\?`' <<<"$publics" &&
    grep -q '`_*ZN5kwrsa6base646decode' <<<"$publics" &&
    ok "$name: KWRSADll.pdb is the DLL's ($record) and names KWRSAEncode and kwrsa::base64::decode" ||
    fail "$name: KWRSADll.pdb: the DLL's record [$record], the PDB's [$pdb_id]"
  # The SBOM: valid CycloneDX by the CycloneDX library's strict validator, describing the files
  # beside it.
  NODE_PATH=$sbom_modules node tests/release/validate_sbom.cjs "$dir/KWRSADll.cdx.json" \
    >"$work/sbom-$target.log" 2>&1 &&
    ok "$name: $(cat "$work/sbom-$target.log")" || fail "$name: the SBOM: $(cat "$work/sbom-$target.log")"
  out=$(python3 tests/release/check_sbom_hashes.py "$dir") && ok "$name: $out" || fail "$name: $out"
  # Its runtime parts are what the binaries link, as their link maps in the build tree say.
  openssl_root=$(sed -n 's/^OPENSSL_ROOT_DIR:[A-Z]*=//p' "build/release/$target/CMakeCache.txt")
  out=$(python3 scripts/linked_parts.py check --sbom "$dir/KWRSADll.cdx.json" \
        --openssl-root "$openssl_root" "build/release/$target/bin/KWRSADll.map=KWRSADll.dll" \
        "build/release/$target/bin/kwrsa.map=kwrsa.exe" 2>&1) &&
    ok "$name: $out" || fail "$name: $out"
  out=$(python3 tests/release/check_notices.py "$dir/THIRD-PARTY-NOTICES" /usr/share/common-licenses 2>&1) &&
    ok "$name: $out" || fail "$name: $out"
  # The changelog's newest version is the bundle's.
  out=$(python3 tests/release/check_changelog.py "$dir/CHANGELOG.txt" "$version" 2>&1) &&
    ok "$name: $out" || fail "$name: $out"
  cmp -s <(tr -d '\r' <"$dir/CHANGELOG.txt") CHANGELOG.md ||
    fail "$name: CHANGELOG.txt is not the project's CHANGELOG.md"
  # Hardened, importing the system DLLs and the C runtime alone, and no heavier than the build
  # tree's own test allows.
  cmake -DBINARY="$dir/KWRSADll.dll" -DSYMBOLS="$dir/KWRSADll.dll.debug" -DFORMAT=pe \
    -DOBJDUMP="$triplet-objdump" -DNM="$triplet-nm" -DPLATFORM="$target" \
    "-DIMPORTS=KERNEL32.dll|ADVAPI32.dll|msvcrt.dll" -DSTRIP="$triplet-strip" -DWEIGHED=ON \
    -P tests/hardening/check_binary.cmake >"$work/hardening-$target.log" 2>&1 &&
    ok "$name: the DLL is hardened, imports KERNEL32, ADVAPI32 and msvcrt alone, $(stat -c %s "$dir/KWRSADll.dll") bytes" ||
    fail "$name: the DLL: $(cat "$work/hardening-$target.log")"
  python3 tests/release/read_version.py "$dir/KWRSADll.dll" "FileVersion=$version" \
    "ProductVersion=$version ($commit_text)" ProductName=KWRSADll OriginalFilename=KWRSADll.dll \
    "Comments=Built with OpenSSL 3.5*" >/dev/null && ok "$name: version resource" ||
    fail "$name: version resource"
  grep -qx "Source-Commit: $commit" "$dir/KWRSADll.buildinfo" &&
    ok "$name: the buildinfo names the commit $commit" || fail "$name: the buildinfo names no commit $commit"
  for binary in KWRSADll.dll kwrsa.exe; do
    out=$(python3 tests/release/check_imports.py "$triplet-objdump" "$dir/$binary" 2>&1) &&
      ok "$name: $binary $out" || fail "$name: $binary: $out"
  done
  # The texts as a reader sees them, and what README.txt says of this bundle.
  out=$(python3 tests/release/check_text_layout.py "$dir/README.txt" "$dir/examples/README.txt") &&
    ok "$name: $(echo "$out" | tr '\n' ' ')" || fail "$name: $out"
  source_commit=$(sed -n 's/^Source-Commit: //p' "$dir/KWRSADll.buildinfo")
  tr -d '\r' <"$dir/README.txt" | grep -qxF "  $source_commit" &&
    ok "$name: README.txt names the buildinfo's commit, $source_commit" ||
    fail "$name: README.txt does not name the buildinfo's commit $source_commit"
  tr -d '\r' <"$dir/README.txt" | tr '\n' ' ' | grep -q "its own SHA-256 is in  *$sums, the file beside" &&
    ok "$name: README.txt says where the zip's own sum is" ||
    fail "$name: README.txt does not name $sums"
  tr -d '\r' <"$dir/README.txt" | tr '\n' ' ' | grep -q "This bundle is not signed: KWRSADll.dll and kwrsa.exe carry no  *Authenticode signature" &&
    ok "$name: README.txt says that the bundle is not signed" ||
    fail "$name: README.txt does not say that the bundle is not signed"
  # The debug file as README.txt describes it: gdb reads the DLL's lines through its link.
  out=$(timeout -k 10 120 gdb -batch -ex 'info line KWRSAEncode' "$dir/KWRSADll.dll" 2>&1)
  grep -q '^Line [0-9]* of ".*src/frame/exports.cpp"' <<<"$out" &&
    ok "$name: gdb finds KWRSAEncode's source line through KWRSADll.dll.debug" ||
    fail "$name: gdb finds no source line of KWRSAEncode: $out"
  for f in KWRSADll.dll KWRSADll.dll.debug KWRSADll.pdb kwrsa.exe; do
    python3 tests/surroundings/scan_paths.py "$dir/$f" "$root" "$root/build" "$cache" "$HOME" \
      >/dev/null || fail "$name/$f names a path of this machine"
  done

  wine=$(wine_for "$target")
  out=$(cd "$dir" && timeout -k 10 300 "$wine" kwrsa.exe check 2>&1) &&
    grep -q "^check: [0-9]* passed, 0 failed" <<<"$out" &&
    ok "$name: kwrsa.exe check passes against the bundle's DLL ($(grep '^check:' <<<"$out" | tr -d '\r'))" ||
    fail "$name: kwrsa.exe check: $out"
  for f in examples/c_host/c_host.c examples/csharp_host/KWRSAHost.cs \
           examples/python_host/kwrsa_host.py examples/pascal_host/kwrsa_host.pas \
           $(find examples/peers -type f | LC_ALL=C sort); do
    cmp -s "$dir/$f" "$f" || fail "$name/$f is not the project's $f"
  done
  runs=$(cd "$dir" && find examples/peers -name run | LC_ALL=C sort)
  bash -c 'for r in $2; do [ -x "$1/$r" ] || exit 1; done' _ "$dir" "$runs" && [ -n "$runs" ] &&
    ok "$name: the counterparts' run scripts are executable" ||
    fail "$name: a counterpart's run script is not executable"
  # The Pascal host, Delphi-mode declarations called with the target's convention, beside the
  # bundle's DLL as a Delphi program finds it.
  out="the host could not be put beside the bundle's DLL"
  cp "build/release/$target/bin/kwrsa_host.exe" "$work/private.pem" "$work/public.pem" "$dir/" &&
    out=$(cd "$dir" && timeout -k 10 300 "$wine" kwrsa_host.exe private.pem public.pem \
          "hello from Pascal" 2>&1) || true
  grep -q "Pascal host: all calls as expected" <<<"$out" &&
    ok "$name: the example Pascal host runs against the bundle's DLL" ||
    fail "$name: the example Pascal host: $out"
  rm -f "$dir/kwrsa_host.exe" "$dir/private.pem" "$dir/public.pem"
  host=build/release/$target/bin/c_host.exe
  out=$(cd "$work" && timeout -k 10 300 "$wine" "$root/$host" "Z:$dir/KWRSADll.dll" private.pem public.pem \
        "hello from the $target bundle" 2>&1) || true
  grep -q "C host: all calls as expected" <<<"$out" &&
    ok "$name: the example C host runs against the bundle's DLL" ||
    fail "$name: the example C host: $out"

  # Every command of the texts, as written, from where they say, on the bundle unpacked anew.
  unzip -q "$zip" -d "$work/run-$target"
  # README.txt's load-time link lines build "host.c": tests/install's consumer stands for it.
  cp tests/install/consumer/consumer.c "$work/run-$target/$name/host.c"
  fpc_cross=$(bash scripts/build-fpc-cross.sh 2>/dev/null) || fpc_cross=
  python3 tests/release/run_text_commands.py --bundle "$work/run-$target/$name" --target "$target" \
    --wine "$wine" ${fpc_cross:+--fpc-cross "$fpc_cross"} README.txt examples/README.txt \
    >"$work/text-$target.log" 2>&1 && ok "$name: every command of its texts runs as written" ||
    fail "$name: a command of its texts does not run as written"
  sed "s/^/    /" "$work/text-$target.log"

  clang_target=$([ "$target" = win32 ] && echo i686-pc-windows-msvc || echo x86_64-pc-windows-msvc)
  lld_machine=$([ "$target" = win32 ] && echo x86 || echo x64)
  msvc_link=(lld-link /nologo /entry:start /subsystem:console /nodefaultlib /machine:"$lld_machine"
             /safeseh:no "/out:$dir/msvc_host.exe" "$work/msvc_host-$target.obj"
             "/usr/$triplet/lib/libkernel32.a")
  if clang --target="$clang_target" -ffreestanding -fno-stack-protector -O0 -Wall -Werror \
       -I"$dir" -I"$work" -c tests/release/msvc_host.c -o "$work/msvc_host-$target.obj" &&
     "${msvc_link[@]}" "$dir/KWRSADll.lib"; then
    out=$(cd "$dir" && timeout -k 10 300 "$wine" msvc_host.exe 2>&1) || true
    grep -q "linked against KWRSADll.lib" <<<"$out" &&
      ok "$name: a clang/lld-link host linked against KWRSADll.lib runs" ||
      fail "$name: the host linked against KWRSADll.lib: $out"
  else
    fail "$name: the host could not be built against KWRSADll.lib"
  fi
  # An import library made from KWRSADll.def as MSVC users make one, lib /def (lld-link /def
  # here, which makes it by lib.exe's rules): on 64 bits the host links against it and runs; on
  # 32 bits it lacks the stdcall symbols, as README.txt says.
  rm -f "$dir/msvc_host.exe"
  out=$(cd "$dir" && lld-link /nologo /def:KWRSADll.def /machine:"$lld_machine" \
        "/out:$work/from-def-$target.lib" 2>&1 && "${msvc_link[@]}" "$work/from-def-$target.lib" 2>&1 &&
        timeout -k 10 300 "$wine" msvc_host.exe 2>&1) || true
  if [ "$target" = win32 ]; then
    grep -q "undefined symbol: .*_KWRSAEncode@24" <<<"$out" &&
      ok "$name: an import library made by lib /def from KWRSADll.def lacks _KWRSAEncode@24" ||
      fail "$name: the host linked against KWRSADll.def's import library: $out"
  else
    grep -q "linked against KWRSADll.lib" <<<"$out" &&
      ok "$name: a host linked against the import library that lib /def makes of KWRSADll.def runs" ||
      fail "$name: the host linked against KWRSADll.def's import library: $out"
  fi
done

# The bundle's CMake package, as a consumer takes it: find_package(KWRSADll CONFIG REQUIRED) with
# the unpacked bundle on CMAKE_PREFIX_PATH, built by the row's toolchain, the DLL copied beside
# the program, run under Wine. Each row: bundle, toolchain (MinGW-w64's gcc, or clang-cl and
# lld-link, for a processor; or this machine's own compiler), what the program prints, or what
# configuring says of the bundle of the other bitness, or of a build for Linux.
mkdir -p "$work/bin" && ln -sf "$(command -v clang)" "$work/bin/clang-cl"
consumers=(
  "win32|gcc|i686|installed and linked"
  "win64|gcc|x86_64|installed and linked"
  "win32|clang-cl|i686|linked against KWRSADll.lib"
  "win64|clang-cl|x86_64|linked against KWRSADll.lib"
  "win32|gcc|x86_64|version: $version (32bit)"
  "win64|clang-cl|i686|version: $version (64bit)"
  "win64|native|x86_64|is the CMake package of a KWRSADll bundle for Windows, and this build is for Linux"
)
for row in "${consumers[@]}"; do
  IFS='|' read -r target toolchain cpu want <<<"$row"
  build=$work/consumer-$target-$toolchain-$cpu
  if [ "$toolchain" = native ]; then  # this machine's compiler, for Linux
    options=()
  elif [ "$toolchain" = gcc ]; then
    options=(-DCMAKE_SYSTEM_NAME=Windows "-DCMAKE_C_COMPILER=$cpu-w64-mingw32-gcc")
  else
    options=("-DCMAKE_TOOLCHAIN_FILE=$root/tests/release/clang-cl.cmake"
             "-DKWRSA_CLANG_CL=$work/bin/clang-cl" "-DKWRSA_MSVC_TARGET=$cpu"
             "-DKWRSA_HOST_KEYS=$work" "-DKWRSA_KERNEL32=/usr/$cpu-w64-mingw32/lib/libkernel32.a")
  fi
  out=$(cmake -S tests/release/consumer -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          "-DCMAKE_PREFIX_PATH=$work/$target/KWRSADll-$version-$target" "${options[@]}" 2>&1 &&
        cmake --build "$build" 2>&1 && cd "$build" &&
        timeout -k 10 300 "$(wine_for "$([ "$cpu" = i686 ] && echo win32 || echo win64)")" \
          consumer.exe "Z:$work/private.pem" "Z:$work/public.pem" 2>&1) || true
  # CMake wraps a package's message over lines: compared with its lines joined.
  grep -qF "$want" <<<"$(tr -s ' \n' '  ' <<<"$out")" &&
    ok "the $target bundle's CMake package, $toolchain for $cpu: $want" ||
    fail "the $target bundle's CMake package, $toolchain for $cpu: $out"
done

# The NuGet package: its files and what it says of them (tests/release/check_nuget.py), its SBOM
# valid, no path of this machine in its libraries, and its xunit tests on .NET against the Linux
# library inside (tests/dotnet/run.sh restores it from dist/ alone).
nupkg=dist/KWRSADll.$version.nupkg
if [ -f "$nupkg" ]; then
  out=$(python3 tests/release/check_nuget.py dist "$version" "$work/nuget" 2>&1) &&
    ok "$(basename "$nupkg"): $(grep -c '^ok:' <<<"$out") checks of its files" ||
    fail "$(basename "$nupkg"): $(grep -v '^ok:' <<<"$out")"
  NODE_PATH=$sbom_modules node tests/release/validate_sbom.cjs "$work/nuget/KWRSADll.cdx.json" \
    >"$work/sbom-nuget.log" 2>&1 && ok "$(basename "$nupkg"): $(cat "$work/sbom-nuget.log")" ||
    fail "$(basename "$nupkg"): the SBOM: $(cat "$work/sbom-nuget.log")"
  for f in lib/netstandard2.0/KWRSADll.Net.dll runtimes/linux-x64/native/libKWRSADll.so; do
    python3 tests/surroundings/scan_paths.py "$work/nuget/$f" "$root" "$root/build" "$cache" "$HOME" \
      >/dev/null || fail "$(basename "$nupkg"): $f names a path of this machine"
  done
  bash tests/dotnet/run.sh dist "$version" >"$work/dotnet.log" 2>&1 &&
    ok "$(basename "$nupkg") on .NET: $(grep -o 'Failed: *[0-9]*, Passed: *[0-9]*' "$work/dotnet.log" | tr -s ' ')" ||
    { sed 's/^/    /' "$work/dotnet.log" | tail -n 40; fail "$(basename "$nupkg"): its xunit tests on .NET"; }
else
  fail "$nupkg is missing"
fi

# A DLL that does not load, told by the bundle's kwrsa.exe and by the C host that its texts built:
# the other bundle's DLL is of the other bitness. Each row: target, program (in the unpacked
# bundle), library, what the message must say. kwrsa check says its version first.
dll32=Z:$work/run-win32/KWRSADll-$version-win32/KWRSADll.dll
dll64=Z:$work/run-win64/KWRSADll-$version-win64/KWRSADll.dll
to_64="error 193: the file is a DLL for 64-bit Windows (x86-64), and this program is for 32-bit Windows (x86)"
to_32="error 193: the file is a DLL for 32-bit Windows (x86), and this program is for 64-bit Windows (x86-64)"
missing="error 126: there is no such file"
# The other bundle's kwrsa.exe is a program, not a DLL, of the other bitness; a folder is no DLL
# (Wine: error 5 for a path of a drive, 126 for one in Unix form).
exe32=Z:$work/run-win32/KWRSADll-$version-win32/kwrsa.exe
exe64=Z:$work/run-win64/KWRSADll-$version-win64/kwrsa.exe
program_64="error 193: the file is a program for 64-bit Windows (x86-64), not a DLL"
program_32="error 193: the file is a program for 32-bit Windows (x86), not a DLL"
folder="error 5: it is a folder, not a DLL"
loads=(
  "win32|kwrsa.exe|$dll64|$to_64"
  "win64|kwrsa.exe|$dll32|$to_32"
  "win32|examples/c_host/c_host.exe|$dll64|$to_64"
  "win64|examples/c_host/c_host.exe|$dll32|$to_32"
  "win32|kwrsa.exe|Z:$work/none.dll|$missing"
  "win64|examples/c_host/c_host.exe|Z:$work/none.dll|$missing"
  "win32|kwrsa.exe|$exe64|$program_64"
  "win64|kwrsa.exe|$exe32|$program_32"
  "win32|examples/c_host/c_host.exe|$exe64|$program_64"
  "win64|examples/c_host/c_host.exe|$exe32|$program_32"
  "win32|kwrsa.exe|Z:$work|$folder"
  "win64|examples/c_host/c_host.exe|Z:$work|$folder"
)
for row in "${loads[@]}"; do
  IFS='|' read -r target program library want <<<"$row"
  if [ "$program" = kwrsa.exe ]; then args=(check "$library"); else args=("$library" a b hi); fi
  out=$(cd "$work/run-$target/KWRSADll-$version-$target" &&
        timeout -k 10 120 "$(wine_for "$target")" "$program" "${args[@]}" 2>&1 | tr -d '\r') || true
  first=$(head -n 1 <<<"$out")
  [[ "$out" == *"LoadLibrary failed with $want"* &&
     ( "$program" != kwrsa.exe || "$first" == "kwrsa: $version ($commit_text)" ) ]] &&
    ok "$target bundle's $program, given ${library#Z:$work/run-}: $want" ||
    fail "$target bundle's $program of $library: $out"
done

if [ "${KWRSA_SKIP_REBUILD:-0}" != 1 ]; then
  echo "== a second release, by README.txt's command, from a clone in another folder, another HOME and cache"
  git clone -q "$root" "$work/clone"
  (cd "$work/clone" && git checkout -q "$(cd "$root" && git rev-parse HEAD)")
  mkdir -p "$work/home" "$work/other-python"
  # Another python3, first on PATH: the build must not take it (it notes each run of it).
  printf '#!/bin/sh\necho "$*" >>"%s"\nexec /usr/bin/python3 "$@"\n' "$work/other-python.log" \
    >"$work/other-python/python3"
  chmod +x "$work/other-python/python3"
  : >"$work/other-python.log"
  second() {
    HOME=$work/home KWRSA_CACHE=$work/cache KWRSA_SOURCE_CACHE=$cache/sources \
      PATH="$work/other-python:$PATH" "$@"
  }
  # The rebuild command exactly as README.txt gives it ("kwrsadll$" lines), in the clone.
  built=0
  rebuild=$(python3 tests/release/run_text_commands.py --checkout \
            "$work/win32/KWRSADll-$version-win32/README.txt")
  echo "$rebuild" | sed 's/^/    kwrsadll$ /'
  : >"$work/rebuild.log"
  [ -n "$rebuild" ] && (cd "$work/clone" && while IFS= read -r line; do
    second bash -c "$line" >>"$work/rebuild.log" 2>&1 || exit 1
  done <<<"$rebuild") && built=1
  name=KWRSADll-$version-win32
  if [ "$built" = 1 ]; then
    check "the second build ran no python3 of PATH" [ ! -s "$work/other-python.log" ]
    out=$(python3 scripts/compare-release.py "dist/$name.zip" "$work/clone/dist/$name.zip" 2>&1) &&
      ok "compare-release: $(echo "$out" | tr '\n' ' ')" || fail "compare-release: $out"
    for pair in "dist/$name.zip:$work/clone/dist/$name.zip" "dist/$sums:$work/clone/dist/$sums" \
                "dist/KWRSADll-$version-win64.zip:$work/clone/dist/KWRSADll-$version-win64.zip" \
                "dist/KWRSADll.$version.nupkg:$work/clone/dist/KWRSADll.$version.nupkg" \
                "build/release/win32/bin/KWRSADll.dll:$work/clone/build/release/win32/bin/KWRSADll.dll" \
                "build/release/win32/bin/kwrsa.exe:$work/clone/build/release/win32/bin/kwrsa.exe"; do
      first=${pair%%:*} second=${pair#*:}
      if cmp -s "$first" "$second"; then
        ok "identical: $first ($(sha256sum <"$first" | cut -c1-16)...)"
      else
        fail "$first differs from the second build's"
      fi
    done
  else
    tail -n 30 "$work/rebuild.log"
    fail "the second build failed (see above), so nothing was compared with it"
  fi
fi

finish release
