#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# One counterpart as its platform's module, in process:
#   test_module.sh NAME PEERS KWRSA OPENSSL KEYS VERSION
# installs examples/peers/NAME as the platform installs a package (into a folder of this test's
# own, from a copy of the sources, with no registry), and runs modules/test_NAME.* with it: the
# key read once, the library's texts both ways, an error caught as the platform's error, several
# threads at once on one key object where the platform has threads (for java, go and dotnet,
# modules/ModuleTest.java, module.go and ModuleTest.cs, which the doc's block for the platform
# stands in, and the platform's bench once). VERSION is the project's, which the package's
# manifest must carry. A missing tool fails, naming the step of
# scripts/install-deps.sh that installs it, never skips.
set -uo pipefail
name=$1 peers=$2 kwrsa=$3 openssl=$4 keys=$5 version=$6
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# shellcheck source=../support/checks.sh
. "$here/../support/checks.sh"
need() {  # need TOOL STEP
  command -v "$1" >/dev/null && return 0
  if [ "$2" = sdk ]; then  # the .NET SDK is the machine's, not Debian's: no step installs it
    fail "the $name module needs $1, which is not installed: install the .NET SDK (10 or later)"
  else
    fail "the $name module needs $1, which is not installed: run bash scripts/install-deps.sh $2"
  fi
  finish "$name module"
  exit 1
}

# The key, and the library's padded texts of twenty texts under it.
cp "$keys/rsa2048.pem" "$tmp/private.pem"
"$openssl" rsa -in "$tmp/private.pem" -pubout -out "$tmp/public.pem" 2>/dev/null
for i in $(seq 1 20); do
  printf '%s %s\n' "text-$i" "$(printf 'text-%s' "$i" | "$kwrsa" encode --key "$tmp/private.pem")"
done >"$tmp/texts"
cp -r "$peers/$name" "$tmp/source"
# Where the doc's lines run: the key's two files and the library's text of "hello".
doc=$peers/../../docs/other-side.md
mkdir -p "$tmp/run"
cp "$tmp/private.pem" "$tmp/public.pem" "$tmp/run/"
printf hello | "$kwrsa" encode --key "$tmp/private.pem" >"$tmp/run/text.b64"
snippet() {  # snippet LANGUAGE: the doc's first block of code in LANGUAGE
  awk -v fence="\`\`\`$1" '$0 == fence { on = 1; next } on && /^```/ { exit } on' "$doc"
}
step() {  # step WHAT COMMAND...: the install step, its output kept for a failure
  local what=$1
  shift
  "$@" >"$tmp/step.log" 2>&1 && return 0
  cat "$tmp/step.log"
  fail "$what"
  finish "$name module"
  exit 1
}
# For java, go and dotnet: the library's text of "hello", and whether a manifest says each of
# some words.
library_text=$(cat "$tmp/run/text.b64")
manifest_says() {  # manifest_says FILE WORDS...: FILE holds each of WORDS
  local file=$1 words
  shift
  for words in "$@"; do grep -qF -- "$words" "$file" || return 1; done
}
case $name in
  python)
    # Debian's Python (with python3-setuptools and python3-wheel) installs the folder by the
    # doc's pip line, into a venv of its own that sees its cryptography. A setuptools before
    # 70.1 without the wheel package builds no wheel (pyenv's 3.11 here): another Python
    # installs the wheel that Debian's builds from the folder, into its own venv.
    python=${KWRSA_PYTHON:-/usr/bin/python3}
    need "$python" peers
    if ! /usr/bin/python3 -c 'import setuptools, wheel, venv' 2>/dev/null; then
      fail "the python module needs python3-setuptools, python3-wheel and python3-venv, which" \
        "are not installed: run bash scripts/install-deps.sh peers"
      finish "$name module"
      exit 1
    fi
    if [ "$(realpath "$python")" = "$(realpath /usr/bin/python3)" ]; then
      # The doc's two lines as written, in a checkout, with Debian's python3 first on PATH.
      venv_line=$(sed -n 's/^    \(python3 -m venv .*\)$/\1/p' "$doc" | head -n 1)
      line=$(sed -n 's/^    \(venv\/bin\/python -m pip install .*\)$/\1/p' "$doc" | head -n 1)
      mkdir -p "$tmp/checkout/examples/peers" "$tmp/debian-first"
      ln -s "$python" "$tmp/debian-first/python3"
      cp -r "$tmp/source" "$tmp/checkout/examples/peers/python"
      for doc_line in "$venv_line" "$line"; do
        [ -n "$doc_line" ] || fail "docs/other-side.md gives no venv line and pip line for Python"
        step "the doc's line, as written: $doc_line" timeout -k 5 120 \
          bash -c 'cd "$1" && PATH=$2:$PATH && eval "$3"' _ "$tmp/checkout" "$tmp/debian-first" \
          "$doc_line"
      done
      ln -s "$tmp/checkout/venv" "$tmp/venv"
    else
      step "a venv of its own" "$python" -m venv --system-site-packages "$tmp/venv"
      step "pip builds the wheel from the folder, with no index" timeout -k 5 120 \
        /usr/bin/python3 -m pip wheel --no-index --no-build-isolation --no-deps -w "$tmp/dist" \
        "$tmp/source"
      step "pip installs the wheel, with no index" timeout -k 5 120 \
        "$tmp/venv/bin/python" -m pip install --no-index "$tmp"/dist/kwrsadll_peer-*.whl
    fi
    (cd "$tmp" && timeout -k 5 120 "$tmp/venv/bin/python" "$here/modules/test_python.py" \
      "$version" "$tmp/private.pem" "$tmp/public.pem" "$tmp/texts")
    rc=$?
    snippet python >"$tmp/snippet.py"
    (cd "$tmp/run" && timeout -k 5 60 "$tmp/venv/bin/python" "$tmp/snippet.py") >"$tmp/said" 2>&1
    ;;
  node)
    # npm pack's tarball, installed into a folder of its own with no registry (the package
    # needs nothing else); the test runs from there, as a server's code requires the package.
    need node peers
    need npm peers
    step "npm pack makes the tarball" timeout -k 5 120 \
      bash -c 'cd "$1" && npm pack --silent --pack-destination "$2"' _ "$tmp/source" "$tmp"
    mkdir -p "$tmp/app"
    step "npm installs the tarball, offline" timeout -k 5 120 \
      npm install --prefix "$tmp/app" --offline --no-audit --no-fund --loglevel=error \
      "$tmp/kwrsadll-peer-$version.tgz"
    cp "$here/modules/test_node.js" "$tmp/app/"
    (cd "$tmp/app" && timeout -k 5 120 node test_node.js "$version" "$tmp/private.pem" \
      "$tmp/public.pem" "$tmp/texts")
    rc=$?
    snippet js >"$tmp/app/snippet.js"
    (cd "$tmp/run" && NODE_PATH=$tmp/app/node_modules timeout -k 5 60 node "$tmp/app/snippet.js") \
      >"$tmp/said" 2>&1
    ;;
  php)
    # composer installs the package into an application of its own from a path repository,
    # with no registry, and writes the autoloader that maps its PSR-4 namespace.
    need php peers
    need composer peers
    mkdir -p "$tmp/app"
    cat >"$tmp/app/composer.json" <<JSON
{
    "name": "kwrsadll/peer-test",
    "repositories": {"peer": {"type": "path", "url": "$tmp/source", "options": {"symlink": false}},
                     "packagist": false},
    "require": {"kwrsadll/peer": "$version"}
}
JSON
    step "composer installs the package from its folder, with no registry" \
      env COMPOSER_HOME="$tmp/composer-home" COMPOSER_ALLOW_SUPERUSER=1 timeout -k 5 120 \
      composer --working-dir="$tmp/app" --no-interaction --no-progress install
    timeout -k 5 120 php "$here/modules/test_php.php" "$tmp/app" "$version" "$tmp/private.pem" \
      "$tmp/public.pem" "$tmp/texts"
    rc=$?
    { echo '<?php'; echo "require '$tmp/app/vendor/autoload.php';"; snippet php; } \
      >"$tmp/snippet.php"
    (cd "$tmp/run" && timeout -k 5 60 php "$tmp/snippet.php") >"$tmp/said" 2>&1
    ;;
  java)
    need javac peers
    need java peers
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
    need go peers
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
    need dotnet sdk
    need mcs native
    need mono native
    # The library's texts of twenty texts, "hello" first, for the side that only decodes.
    for i in hello $(seq 1 19); do
      printf '%s %s\n' "$i" "$(printf %s "$i" | "$kwrsa" encode --key "$tmp/private.pem")"
    done >"$tmp/texts-hello"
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
      "$tmp/texts-hello" >"$tmp/out" 2>&1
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
      "$tmp/texts-hello" >"$tmp/out" 2>&1
    rc=$?
    cat "$tmp/out"
    check "the module's own checks pass on Mono" [ "$rc" -eq 0 ]
    ;;
  *) fail "no module test for $name"; finish "$name module"; exit 1 ;;
esac
case $name in
  java | go | dotnet)

    finish "$name module"
    exit
    ;;
esac
# The doc's lines for the platform, run as written: they decode the library's text of "hello",
# encode "hello" as the library does (or say that the platform does not, pointing to KWRSADll),
# and catch the error of a text that is not Base64.
check "docs/other-side.md's $name lines decode, encode and catch an error, as written" \
  bash -c 'grep -qx "hello\|b.hello." "$1" && { grep -qxF -- "$(cat "$2")" "$1" ||
    grep -q KWRSADll "$1"; } && grep -q "not Base64" "$1"' _ "$tmp/said" "$tmp/run/text.b64"
[ "$failed" -eq 0 ] || { echo "  they said:"; sed 's/^/    /' "$tmp/said"; }
finish "$name module, the doc's lines" && [ "$rc" -eq 0 ]
