#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds the library and the kwrsa command, and runs "kwrsa demo".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh native
# A build folder of its own, so that it never meets a hand build in build/ made with another
# generator or other options.
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DKWRSA_BUILD_TESTS=OFF
cmake --build build/demo
build/demo/bin/kwrsa demo
