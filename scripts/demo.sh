#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds the library and the kwrsa command, and runs "kwrsa demo".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh native
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKWRSA_BUILD_TESTS=OFF
cmake --build build
build/bin/kwrsa demo
