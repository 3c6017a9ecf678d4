#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# One counterpart of KWRSADll as a module of its platform, in process:
#   test_module.sh NAME PEERS KWRSA OPENSSL KEYS VERSION
# NAME the counterpart (java, go, dotnet), PEERS examples/peers, KWRSA the kwrsa command (for the
# library's own text), OPENSSL the openssl command, KEYS the fixed test-only keys, VERSION the
# project's. The module is packaged and installed as its platform does (into a folder of this
# test's own), its manifest must carry the project's version and licence, and a program of the
# test's imports it as a user would: a key of each side read once, many texts both ways, an
# error caught as the platform's own, and several threads on one key object. The table of
# test_peer.sh is the test of the rules; this one shows the module's shape. A missing tool fails,
# never skips.
set -uo pipefail
name=$1 peers=$2 kwrsa=$3 openssl=$4 keys=$5 version=$6
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# shellcheck source=../support/checks.sh
. "$here/../support/checks.sh"
needs() {  # needs TOOL STEP: the tool, or a failure that names the step that installs it
  command -v "$1" >/dev/null && return 0
  if [ "$2" = sdk ]; then  # the .NET SDK is the machine's, not Debian's: no step installs it
    fail "the $name module needs $1, which is not installed: install the .NET SDK (10 or later)"
  else
    fail "the $name module needs $1, which is not installed: run bash scripts/install-deps.sh $2"
  fi
  finish "module $name"
  exit 1
}
cp "$keys/rsa2048.pem" "$tmp/private.pem"
"$openssl" rsa -in "$tmp/private.pem" -pubout -out "$tmp/public.pem" 2>/dev/null
printf hello | "$kwrsa" encode --key "$tmp/private.pem" >"$tmp/hello.b64"
library_text=$(cat "$tmp/hello.b64")
manifest_says() {  # manifest_says FILE WORDS...: FILE holds each of WORDS
  local file=$1 words
  shift
  for words in "$@"; do grep -qF -- "$words" "$file" || return 1; done
}
case $name in
  java)
    needs javac peers
    needs java peers
    # The jar, as build.sh makes it, then a program compiled against it alone.
    check "build.sh makes kwrsadll-peer-$version.jar" sh "$peers/java/build.sh" "$tmp/lib"
    jar=$tmp/lib/kwrsadll-peer-$version.jar
    mkdir -p "$tmp/unpacked" && (cd "$tmp/unpacked" && jar xf "$jar" META-INF/MANIFEST.MF)
    check "its manifest names the version and the licence" \
      manifest_says "$tmp/unpacked/META-INF/MANIFEST.MF" \
      "Implementation-Title: kwrsadll-peer" "Implementation-Version: $version" \
      "Bundle-License: Apache-2.0"
    check "a program compiles against the jar" \
      javac -cp "$jar" -d "$tmp/test" "$here/modules/ModuleTest.java"
    timeout -k 5 120 java -cp "$jar:$tmp/test" ModuleTest "$tmp/private.pem" "$tmp/public.pem" \
      "$library_text" >"$tmp/out" 2>&1
    rc=$?
    cat "$tmp/out"
    check "the module's own checks pass" [ "$rc" -eq 0 ]
    ;;
  go)
    needs go peers
    # The module copied in as a user takes it without a proxy (a replace directive), and a
    # program that requires it.
    cp -r "$peers/go" "$tmp/kwrsadll-peer"
    mkdir -p "$tmp/app" && cp "$here/modules/module.go" "$tmp/app/main.go"
    printf 'module app\n\ngo 1.19\n\nrequire kwrsadll/peer v%s\n\nreplace kwrsadll/peer => %s\n' \
      "$version" "$tmp/kwrsadll-peer" >"$tmp/app/go.mod"
    check "its go.mod names the module" manifest_says "$tmp/kwrsadll-peer/go.mod" \
      "module kwrsadll/peer"
    export GOCACHE=${GOCACHE:-${KWRSA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kwrsa}/peers/go-build-cache}
    (cd "$tmp/app" && GOPATH=$tmp/gopath GOPROXY=off GOFLAGS= timeout -k 5 120 \
      go run . "$tmp/private.pem" "$tmp/public.pem" "$library_text" "$version") >"$tmp/out" 2>&1
    rc=$?
    cat "$tmp/out"
    check "the module's own checks pass" [ "$rc" -eq 0 ]
    ;;
  dotnet)
    needs dotnet sdk
    needs mcs native
    needs mono native
    # The library's texts of twenty texts, "hello" first, for the side that only decodes.
    for i in hello $(seq 1 19); do
      printf '%s %s\n' "$i" "$(printf %s "$i" | "$kwrsa" encode --key "$tmp/private.pem")"
    done >"$tmp/texts"
    # The package as dotnet pack makes it, into a folder that is the consumer's only feed, and
    # its packages folder the test's own.
    export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
    check "dotnet pack makes KWRSADll.Peer.$version.nupkg" \
      dotnet pack "$peers/dotnet/KWRSADll.Peer.csproj" -c Release -nologo -v q --disable-build-servers -o "$tmp/feed" \
      --artifacts-path "$tmp/artifacts"
    python3 -c 'import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read("KWRSADll.Peer.nuspec").decode())' \
      "$tmp/feed/KWRSADll.Peer.$version.nupkg" >"$tmp/nuspec" 2>/dev/null
    check "its nuspec names the version and the licence" manifest_says "$tmp/nuspec" \
      "<id>KWRSADll.Peer</id>" "<version>$version</version>" \
      '<license type="expression">Apache-2.0</license>'
    mkdir -p "$tmp/app" && cp "$here/modules/ModuleTest.cs" "$tmp/app/"
    cat >"$tmp/app/nuget.config" <<CONFIG
<configuration>
  <config><add key="globalPackagesFolder" value="$tmp/packages" /></config>
  <packageSources><clear /><add key="here" value="$tmp/feed" /></packageSources>
</configuration>
CONFIG
    cat >"$tmp/app/app.csproj" <<PROJECT
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <OutputType>Exe</OutputType>
    <TargetFramework>net10.0</TargetFramework>
    <ImplicitUsings>disable</ImplicitUsings>
  </PropertyGroup>
  <ItemGroup><PackageReference Include="KWRSADll.Peer" Version="$version" /></ItemGroup>
</Project>
PROJECT
    check "a program builds against the package from that feed alone" \
      dotnet build "$tmp/app/app.csproj" -c Release -nologo -v q --disable-build-servers -o "$tmp/app/out"
    timeout -k 5 120 dotnet "$tmp/app/out/app.dll" "$tmp/private.pem" "$tmp/public.pem" \
      "$tmp/texts" >"$tmp/out" 2>&1
    rc=$?
    cat "$tmp/out"
    check "the module's own checks pass on .NET" [ "$rc" -eq 0 ]
    # The same program on Mono, against the same sources compiled by mcs.
    mkdir -p "$tmp/mono"
    check "mcs compiles the sources as a library and the program against it" sh -c \
      'mcs -nologo -target:library -r:System.Numerics.dll -out:"$1/KWRSADll.Peer.dll" "$2"/src/*.cs &&
       mcs -nologo -r:"$1/KWRSADll.Peer.dll" -r:System.Numerics.dll -out:"$1/ModuleTest.exe" "$3"' \
      _ "$tmp/mono" "$peers/dotnet" "$here/modules/ModuleTest.cs"
    timeout -k 5 120 mono "$tmp/mono/ModuleTest.exe" "$tmp/private.pem" "$tmp/public.pem" \
      "$tmp/texts" >"$tmp/out" 2>&1
    rc=$?
    cat "$tmp/out"
    check "the module's own checks pass on Mono" [ "$rc" -eq 0 ]
    ;;
  *)
    fail "no module test for $name"
    ;;
esac
# The lines of docs/other-side.md's block for the platform stand, in order, in the program that
# ran above (white space and comments aside): the text shows what the test runs.
declare -A shown=([java]="java ModuleTest.java" [go]="go module.go" [dotnet]="csharp ModuleTest.cs")
read -r fence program <<<"${shown[$name]:-none none}"
check "docs/other-side.md's $fence block stands in tests/peers/modules/$program" python3 -c '
import re, sys
doc, fence, program = open(sys.argv[1]).read(), sys.argv[2], open(sys.argv[3]).read()
code = lambda line: re.sub(r"\s*//.*$", "", line).strip()
block = re.search(r"^```" + fence + r"\n(.*?)^```", doc, re.S | re.M)
lines = iter(code(line) for line in program.splitlines())
sys.exit(not block or not all(any(line == have for have in lines)
                              for line in map(code, block.group(1).splitlines()) if line))
' "$peers/../../docs/other-side.md" "$fence" "$here/modules/$program"
# Its bench (the figures of docs/other-side.md) runs and prints its line of two figures; the
# figures themselves are bench/peers.sh's, never a test's.
KWRSA_KWRSA=$kwrsa timeout -k 5 120 "$peers/$name/bench" "$tmp/private.pem" "$tmp/public.pem" 3 \
  >"$tmp/bench" 2>&1
check "bench prints encode_us decode_us" grep -Eqx -- '(-|[0-9]+\.[0-9]) [0-9]+\.[0-9]' "$tmp/bench"
finish "module $name"
