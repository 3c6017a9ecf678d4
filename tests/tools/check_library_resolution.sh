#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# kwrsa check checks the library that the commands use. kwrsa is copied where no library lies
# beside it, so that it loads the library by its name along the loader's search path; one copy
# of a library is on that path (LD_LIBRARY_PATH), another in the current folder, which the
# loader does not search. Both ways round, with a library that answers wrongly as the decoy:
# check prints the path of the one that encode uses, and gives that library's verdict.
#   check_library_resolution.sh KWRSA LIBRARY WRONG_LIBRARY KEY
set -uo pipefail
kwrsa_built=$1
good=$2
wrong=$3
key=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# shellcheck source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"

mkdir -p "$tmp/bin" "$tmp/search" "$tmp/current"
cp "$kwrsa_built" "$tmp/bin/kwrsa"
known=$("$kwrsa_built" encode --key "$key" "resolution")

for on_path in wrong good; do
  if [ "$on_path" = wrong ]; then
    cp "$wrong" "$tmp/search/KWRSADll.so.1"
    cp "$good" "$tmp/current/KWRSADll.so.1"
  else
    cp "$good" "$tmp/search/KWRSADll.so.1"
    cp "$wrong" "$tmp/current/KWRSADll.so.1"
  fi
  out=$(cd "$tmp/current" && LD_LIBRARY_PATH="$tmp/search" "$tmp/bin/kwrsa" check 2>&1)
  rc=$?
  encoded=$(cd "$tmp/current" && LD_LIBRARY_PATH="$tmp/search" "$tmp/bin/kwrsa" encode --key "$key" "resolution")
  check "the $on_path library on the search path: check names its full path" \
    grep -qxF "library: $tmp/search/KWRSADll.so.1" <<<"$out"
  if [ "$on_path" = wrong ]; then
    check "the wrong library is the one encode uses" [ "$encoded" != "$known" ]
    check "and check fails it" bash -c '[ "$1" -ne 0 ] && [[ "$2" =~ check:\ [0-9]+\ passed,\ [1-9][0-9]*\ failed ]]' _ "$rc" "$out"
  else
    check "the good library is the one encode uses" [ "$encoded" = "$known" ]
    check "and check passes it" bash -c '[ "$1" -eq 0 ] && [[ "$2" =~ check:\ [0-9]+\ passed,\ 0\ failed ]]' _ "$rc" "$out"
  fi
  rm -f "$tmp/search/KWRSADll.so.1" "$tmp/current/KWRSADll.so.1"
done

finish "library resolution"
