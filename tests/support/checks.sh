# SPDX-License-Identifier: Apache-2.0
# Counted checks for the test scripts, sourced by them:
#   ok WHAT / fail WHAT    a line each, counted
#   check WHAT COMMAND...  ok or fail by the command's exit code
#   finish NAME            the closing line "NAME: N passed, N failed"; non-zero if any failed
passed=0
failed=0
ok() { echo "ok: $*"; passed=$((passed + 1)); }
fail() { echo "FAILED: $*"; failed=$((failed + 1)); }
check() {
  local what=$1
  shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}
finish() {
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
