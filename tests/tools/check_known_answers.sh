#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# kwrsa check's table of known answers must be what the openssl command line computes now:
#   check_known_answers.sh OPENSSL
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if diff <(bash "$root/tools/kwrsa/make_known_answers.sh" "$1") "$root/tools/kwrsa/known_answers.inc"; then
  echo "kwrsa check's known answers are the openssl command line's"
else
  echo "tools/kwrsa/known_answers.inc differs from what the openssl command line computes"
  exit 1
fi
