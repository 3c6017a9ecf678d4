#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The words a build tells of the checkout it was made from (cmake/KWRSASourceCommit.cmake), for
# checkouts in each state; and a build that writes them again when a file changes after
# configuring, as --version, check and the version resources read them.
#   check_source_commit.sh PROJECT_DIR
set -uo pipefail
project=$1
module=$project/cmake/KWRSASourceCommit.cmake
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# shellcheck source=../support/checks.sh
. "$(dirname "$0")/../support/checks.sh"
git_in() { git -C "$1" -c user.name=t -c user.email=t@t "${@:2}"; }

# A checkout of one commit: a tracked file and an ignored one.
fresh() {
  rm -rf "$tmp/repo" && mkdir -p "$tmp/repo"
  git_in "$tmp/repo" init -q
  echo a >"$tmp/repo/tracked"
  echo 'ignored*' >"$tmp/repo/.gitignore"
  git_in "$tmp/repo" add tracked .gitignore
  git_in "$tmp/repo" commit -qm a
  commit=$(git -C "$tmp/repo" rev-parse HEAD)
}

# Each row: the state, the commands that make it in $tmp/repo, the words (COMMIT stands for the
# commit's 12 first hex digits), and "root" for a row that needs another user's files.
states=(
  "clean|:|commit COMMIT|"
  "an ignored file alone|echo x >ignored.log|commit COMMIT|"
  "a tracked file changed|echo b >>tracked|commit COMMIT, with uncommitted changes|"
  "a tracked file deleted|rm tracked|commit COMMIT, with uncommitted changes|"
  "a change staged|echo b >>tracked && git add tracked|commit COMMIT, with uncommitted changes|"
  "a file git neither tracks nor ignores|echo x >new|commit COMMIT, with uncommitted changes|"
  "a folder inside the checkout|mkdir sub|no commit: the source tree is outside git|"
  "a .git that points nowhere|rm -rf .git && echo 'gitdir: /nonexistent/kwrsa' >.git|git does not read this checkout: not a git repository: /nonexistent/kwrsa|"
  "a checkout of another user|chown -R 65534 .|git does not read this checkout: detected dubious ownership in repository at the source tree|root"
)
for row in "${states[@]}"; do
  IFS='|' read -r name make want needs <<<"$row"
  if [ "$needs" = root ] && [ "$(id -u)" -ne 0 ]; then
    fail "source commit: $name: needs root, to give the checkout to another user"
    continue
  fi
  fresh
  (cd "$tmp/repo" && eval "$make") || { fail "source commit: $name: could not make the state"; continue; }
  dir=$tmp/repo
  [ "$name" = "a folder inside the checkout" ] && dir=$tmp/repo/sub
  want=${want/COMMIT/${commit:0:12}}
  got=$(HOME=$tmp cmake -DDIR="$dir" -P "$module" 2>&1)
  check "source commit: $name" bash -c '[ "$1" = "$2" ] || { echo "  said: $1"; false; }' _ "$got" "$want"
done

# A build writes the words at every build: a change made after configuring is told without
# configuring again.
fresh
cat >"$tmp/repo/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(state VERSION 1.2.3 LANGUAGES NONE)
include($module)
CMAKE
git_in "$tmp/repo" add CMakeLists.txt && git_in "$tmp/repo" commit -qm build
commit=$(git -C "$tmp/repo" rev-parse HEAD)
built() { cmake --build "$tmp/build" >/dev/null && head -n 1 "$tmp/build/generated/source_commit.txt"; }
cmake -S "$tmp/repo" -B "$tmp/build" -G Ninja >/dev/null
check "build: a clean checkout" [ "$(built)" = "commit ${commit:0:12}" ]
check "build: the header's words" \
  grep -qx "#define KWRSA_PRODUCT_VERSION \"1.2.3 (commit ${commit:0:12})\"" "$tmp/build/generated/kwrsa_source_commit.h"
echo b >>"$tmp/repo/tracked"
check "build: a change made after configuring" \
  [ "$(built)" = "commit ${commit:0:12}, with uncommitted changes" ]
finish source_commit
