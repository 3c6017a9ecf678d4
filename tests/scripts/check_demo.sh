#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The README's Linux quick start in a copy of the tree that already holds the hand build of
# docs/building.md in build/ (made with CMake's default generator): scripts/demo.sh must still
# build and run.
set -euo pipefail
cd "$(dirname "$0")/../.."
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
git ls-files -z | xargs -0 cp --parents -t "$copy"
cd "$copy"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKWRSA_BUILD_TESTS=OFF >/dev/null
out=$(timeout 900 bash scripts/demo.sh 2>&1) || { echo "$out"; echo "demo: 0 passed, 1 failed"; exit 1; }
grep -q "came back unchanged" <<<"$out" || { echo "$out"; echo "demo: 0 passed, 1 failed"; exit 1; }
echo "demo: 1 passed, 0 failed"
