#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds the library and the kwrsa command, and runs "kwrsa demo".
# What the installation and the build print (apt's progress, the compilers' notes) goes to
# build/demo.log, shown whole if a step fails; the demo's own lines, and the time it all took,
# are what the terminal shows.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
log=build/demo.log
mkdir -p build
: >"$log"
# Runs a step with its output in the log; a step that fails shows the log and ends the demo.
step() {
  echo "demo: $1"
  shift
  if ! "$@" >>"$log" 2>&1; then
    cat "$log"
    echo "demo: failed: $* (its output is above, and in $log)"
    exit 1
  fi
}
echo "demo: the installation's and the build's output go to $log"
step "installing what Debian 12 is missing" bash scripts/install-deps.sh native
# A build folder of its own, so that it never meets a hand build in build/ made with another
# generator or other options.
step "configuring the build" \
  cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DKWRSA_BUILD_TESTS=OFF
step "building the library and the kwrsa command" cmake --build build/demo
build/demo/bin/kwrsa demo
echo "demo: done in $((SECONDS - started)) s; the build is in build/demo (the command: build/demo/bin/kwrsa)"
