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
    # Built once into a wheel by Debian's Python (python3-setuptools and python3-wheel), as
    # pip builds it from the folder, and installed by each interpreter into a venv of its own
    # that sees the interpreter's own cryptography.
    python=${KWRSA_PYTHON:-/usr/bin/python3}
    need "$python" peers
    /usr/bin/python3 -c 'import setuptools, wheel, venv' 2>/dev/null ||
      { fail "the python module needs python3-setuptools, python3-wheel and python3-venv: run bash scripts/install-deps.sh peers"; finish "$name module"; exit 1; }
    step "pip builds the wheel from the folder, with no index" timeout -k 5 120 \
      /usr/bin/python3 -m pip wheel --no-index --no-build-isolation --no-deps -w "$tmp/dist" "$tmp/source"
    step "a venv of its own" "$python" -m venv --system-site-packages "$tmp/venv"
    step "pip installs the wheel into it, with no index" timeout -k 5 120 \
      "$tmp/venv/bin/python" -m pip install --no-index "$tmp"/dist/kwrsadll_peer-*.whl
    (cd "$tmp" && timeout -k 5 120 "$tmp/venv/bin/python" "$here/modules/test_python.py" \
      "$version" "$tmp/private.pem" "$tmp/public.pem" "$tmp/texts")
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
    ;;
  *) fail "no module test for $name"; finish "$name module"; exit 1 ;;
esac
