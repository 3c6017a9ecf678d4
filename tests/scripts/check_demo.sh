#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The README's two commands and Linux quick start and docs/building.md's installation, run from
# their texts in a copy of the tree: the hand build in build/ (CMake's default generator) first,
# so that the README's demo command must build and run beside it, showing the demo and not the
# installation's or the build's output; the README's test command is the one .ci/run runs; the
# quick start's first run gives what the README shows and leaves nothing that git would take;
# the installation under a prefix and the hosts built against it run as written, the one into
# /usr/local into a staging folder, its ldconfig as the check that the loader reads the folder
# it installed into.
set -euo pipefail
cd "$(dirname "$0")/../.."
project=$PWD
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
git ls-files -z | xargs -0 cp --parents -t "$copy"
cd "$copy"
# shellcheck source=../support/checks.sh
. tests/support/checks.sh
block() { python3 "$project/tests/tools/doc_blocks.py" "$@"; }
install_doc=(docs/building.md "Installing on Linux")
# The hand build as written, on all cores.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

out=$(bash -euo pipefail -c "$(block "${install_doc[@]}" 1)" 2>&1) || { echo "$out"; fail "the hand build of docs/building.md"; }
# The front page's two commands: the demo as written, and the test command, the one .ci/run runs.
demo=$(block README.md "The two commands" 1)
check "the front page's test command is what .ci/run runs" \
  bash -c '[ "$1" = "$(sed -n "s/^exec //p" .ci/run)" ]' _ "$(block README.md "The two commands" 2)"
out=$(timeout 900 bash -euo pipefail -c "$demo" 2>&1) || echo "$out"
check "demo.sh beside the hand build" grep -q "came back unchanged" <<<"$out"
# What it shows: the demo, the log it names for the installation's and the build's output (none
# of whose lines it shows), and last how long it took and where the build is.
check "demo.sh names its log, and shows none of the log's lines" \
  bash -c '[[ "$1" == *"go to build/demo.log"* && -s build/demo.log ]] && ! grep -Fxq -f <(grep . build/demo.log) <<<"$1"' _ "$out"
check "demo.sh's last line says how long it took and where the build is" \
  bash -c '[[ "$(tail -n 1 <<<"$1")" =~ ^"demo: done in "[0-9]+" s; the build is in build/demo " ]]' _ "$out"
# A step that fails shows the log whole.
mkdir failing
printf '#!/bin/sh\necho "cmake: planted failure"\nexit 1\n' >failing/cmake
chmod +x failing/cmake
out=$(PATH=$PWD/failing:$PATH bash scripts/demo.sh 2>&1) && fail "demo.sh with a failing cmake succeeded"
check "demo.sh shows the log of a step that fails, and says which" \
  bash -c '[[ "$1" == *"cmake: planted failure"* && "$(tail -n 1 <<<"$1")" == "demo: failed: cmake "* ]]' _ "$out"
rm -rf failing

# The first run: its commands, and what it shows after them.
first_run=$(block README.md "Quick start on Linux" 1)
got=$(bash -euo pipefail -c "$(sed -n 's/^\$ //p' <<<"$first_run")" 2>&1) || true
check "the README's first run shows what it says" \
  bash -c '[ "$1" = "$2" ] || { echo "  showed: $1"; false; }' _ "$got" "$(grep -v '^\$ ' <<<"$first_run")"
git init -q . && taken=$(git add -A --dry-run)
check "git takes none of the first run's files" \
  bash -c '! grep -E "mine\.|hello\.b64" <<<"$1"' _ "$taken"
rm -rf .git

# Into /usr/local, staged; ldconfig stands for the check that the folder is one it reads.
ldconfig() {
  local lib
  lib=$(dirname "$(find "$DESTDIR" -name KWRSADll.so.1)")
  command ldconfig -v -N -X 2>/dev/null | grep "^${lib#"$DESTDIR"}:" >/dev/null
}
export -f ldconfig
check "the installation into /usr/local, and ldconfig reads its folder" \
  env DESTDIR="$copy/stage" bash -euo pipefail -c "$(block "${install_doc[@]}" 2)"
check "libKWRSADll.so links to the library" [ -e "$copy/stage/usr/local/lib/libKWRSADll.so" ]
unset -f ldconfig

# Under a prefix, with HOME a folder of its own; the hosts as written, then run with the first
# run's keys; CMake finds the package through CMAKE_PREFIX_PATH alone.
mkdir home
cp tests/install/consumer/consumer.c my_host.c
keys="build/demo/mine.private.pem build/demo/mine.public.pem"
hosts=$(HOME=$copy/home bash -euo pipefail -c "$(block "${install_doc[@]}" 3)
$(block "${install_doc[@]}" 4)
./my_host $keys && build/kwrsa_host $keys 'hello from Pascal'
cmake -S tests/install/consumer -B build/consumer >/dev/null && cmake --build build/consumer >/dev/null
build/consumer/consumer $keys" 2>&1) || { echo "$hosts"; fail "the installation under a prefix, and its hosts"; }
check "under a prefix: a C host, the Pascal host and a CMake project run" \
  bash -c '[[ "$1" == *"Pascal host: all calls as expected"* ]]' _ "$hosts"
check "the library went into the prefix" [ -e "$copy/home/.local/lib/KWRSADll.so.1" ]
finish demo
