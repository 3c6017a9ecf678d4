# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=sh
# Sourced by the run scripts whose runtime hides a closed standard stream or dies on a folder as
# standard input: Node.js opens /dev/null in a closed stream's place, PHP, the JVM and Mono give
# its number to the next file they open (and the program would take that file for the stream),
# and Python stops with a "Fatal Python error" at start on a folder. open_streams NAME fails with
# a message where standard input is closed or a folder, or standard output closed, before the
# runtime starts.
open_streams() {
  if ! (exec 3<&0) 2>/dev/null; then
    echo "$1 peer: cannot read standard input: it is not open" >&2
  elif [ -d /dev/stdin ]; then
    echo "$1 peer: cannot read standard input: it is a folder" >&2
  elif ! (exec 3>&1) 2>/dev/null; then
    echo "$1 peer: cannot write standard output: it is not open" >&2
  else
    return 0
  fi
  exit 1
}
