# SPDX-License-Identifier: Apache-2.0
# Sourced by the counterparts that compile (java, go, dotnet): build_once NAME TOOLCHAIN BUILD
# SOURCES... builds into a folder outside the source tree (KWRSA_CACHE, or ~/.cache/kwrsa, under
# peers/), named by NAME and the digest of TOOLCHAIN (the versions of the tools that build and
# run it, as they give them), of the sources and of the run script, once: a later run with the
# same tools finds it built, and another compiler or runtime builds anew. BUILD is a shell
# command run in that folder with the sources' paths as $@. It sets $built to the folder.
build_once() {
  name=$1 toolchain=$2 build=$3
  shift 3
  cache=${KWRSA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kwrsa}/peers
  digest=$({ printf '%s\n' "$toolchain"; cat "$@" "$0"; } | sha256sum | cut -c1-12)
  built=$cache/$name-$digest
  [ -e "$built/.built" ] && return 0
  mkdir -p "$cache" || return 1
  (
    flock 9
    [ -e "$built/.built" ] && exit 0
    rm -rf "$built.tmp" && mkdir -p "$built.tmp" &&
      (cd "$built.tmp" && printf '%s\n' "$toolchain" >toolchain &&
        sh -c "$build" build "$@" >build.log 2>&1) ||
      { cat "$built.tmp/build.log" >&2; echo "$name peer: the build failed" >&2; exit 1; }
    touch "$built.tmp/.built" && rm -rf "$built" && mv "$built.tmp" "$built"
  ) 9>"$cache/$name.lock"
}
