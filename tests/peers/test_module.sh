#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# One counterpart as its platform's module, in process:
#   test_module.sh NAME PEERS KWRSA OPENSSL KEYS VERSION
# installs examples/peers/NAME as the platform installs a package (into a folder of this test's
# own, from a copy of the sources, with no registry), and runs modules/test_NAME.* with it: the
# key read once, the library's texts both ways, an error caught as the platform's error, several
# threads at once on one key object where the platform has threads. VERSION is the project's,
# which the package's manifest must carry. A missing tool fails, naming the step of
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
  fail "the $name module needs $1, which is not installed: run bash scripts/install-deps.sh $2"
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
    step "a venv of its own" "$python" -m venv --system-site-packages "$tmp/venv"
    if [ "$(realpath "$python")" = "$(realpath /usr/bin/python3)" ]; then
      line=$(sed -n 's/^    \(python3 -m pip install .*\)$/\1/p' "$doc" | head -n 1)
      mkdir -p "$tmp/checkout/examples/peers"
      cp -r "$tmp/source" "$tmp/checkout/examples/peers/python"
      step "the doc's line installs the folder, with no index: $line" timeout -k 5 120 \
        bash -c 'cd "$1" && PATH=$2/bin:$PATH && eval "$3"' _ "$tmp/checkout" "$tmp/venv" "$line"
    else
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
  *) fail "no module test for $name"; finish "$name module"; exit 1 ;;
esac
# The doc's lines for the platform, run as written: they decode the library's text of "hello",
# encode "hello" as the library does (or say that the platform does not, pointing to KWRSADll),
# and catch the error of a text that is not Base64.
check "docs/other-side.md's $name lines decode, encode and catch an error, as written" \
  bash -c 'grep -qx "hello\|b.hello." "$1" && { grep -qxF -- "$(cat "$2")" "$1" ||
    grep -q KWRSADll "$1"; } && grep -q "not Base64" "$1"' _ "$tmp/said" "$tmp/run/text.b64"
[ "$failed" -eq 0 ] || { echo "  they said:"; sed 's/^/    /' "$tmp/said"; }
finish "$name module, the doc's lines" && [ "$rc" -eq 0 ]
