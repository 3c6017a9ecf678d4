#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# One Wine server for WINEPREFIX while a suite runs. Debian's wineserver quits as its last client
# ends, and a client that starts while that server is going away can end at once, having run
# nothing and said nothing; with one persistent server for the suite's length no client meets a
# server on its way out.
#   wineserver.sh start STATE        starts `wineserver -p` for WINEPREFIX (making the folder) and
#                                    writes its process id to STATE; a server that already serves
#                                    the prefix is used instead, and STATE says that it is not ours
#   wineserver.sh stop STATE         ends the server that start started, by that process id (never
#                                    by name or prefix), and waits for it to be gone; leaves one
#                                    that start found running
#   wineserver.sh run STATE WINE...  runs WINE... (a Windows program under Wine); says in one line,
#                                    and exits 125, when the server that STATE names was gone
#                                    before the program started or went while it ran (a client
#                                    cut off from its server exits 0 having run nothing). Without
#                                    STATE (no suite around) it only runs WINE...
set -euo pipefail

# A process that runs (not one that has ended and waits to be reaped).
alive() {
  local stat
  [ -n "$1" ] && stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}
# A Wine server that runs.
is_server() { alive "$1" && tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null | grep -q wineserver; }

# The server that serves the prefix: the one whose folder (its working directory) is named after
# the prefix's device and inode.
server_of_prefix() {
  local name cwd p
  name=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
  for p in /proc/[0-9]*; do
    cwd=$(readlink "$p/cwd" 2>/dev/null) || continue
    [ "${cwd##*/}" = "$name" ] && is_server "${p#/proc/}" && { echo "${p#/proc/}"; return 0; }
  done
  return 1
}

start() {
  local state=$1 pid owner status i
  : "${WINEPREFIX:?WINEPREFIX names the prefix}"
  # A server that an earlier run of this suite started and, killed, never ended: ours still.
  if [ -s "$state" ] && read -r pid owner <"$state" && [ "$owner" = started ] && is_server "$pid"; then
    echo "wineserver: pid $pid, started by an earlier run, serves $WINEPREFIX"
    return 0
  fi
  mkdir -p "$WINEPREFIX" "$(dirname "$state")"
  server=$(command -v wineserver)
  # Its own session, so that nothing sent to the suite's process group ends it.
  setsid "$server" -f -p </dev/null >/dev/null 2>&1 &
  pid=$!
  # Ready once it holds the prefix's lock (clients that come before it listens wait for it); a
  # server that already holds the lock makes this one exit with status 2.
  for ((i = 0; i < 300; i++)); do
    if ! alive "$pid"; then
      status=0
      wait "$pid" || status=$?
      if [ "$status" = 2 ] && pid=$(server_of_prefix); then
        echo "$pid found" >"$state"
        echo "wineserver: pid $pid already serves $WINEPREFIX: used, and left running"
        return 0
      fi
      echo "wineserver: the server for $WINEPREFIX exited with status $status before it was ready" >&2
      return 1
    fi
    if grep -q "^[0-9]*: POSIX  *ADVISORY  *WRITE  *$pid " /proc/locks; then
      echo "$pid started" >"$state"
      echo "wineserver: pid $pid started, persistent, for $WINEPREFIX"
      # The prefix's own processes (services and the devices they start, made with the prefix
      # on its first use) live as long as the server: started here, they hold no test's output
      # open, which would keep ctest waiting for that test.
      # Without Wine's offer to install Mono and Gecko, which the tests need neither of.
      if ! WINEDEBUG=-all WINEDLLOVERRIDES=${WINEDLLOVERRIDES-mscoree,mshtml=} \
        timeout -k 10 240 wineboot </dev/null >/dev/null 2>&1; then
        echo "wineserver: wineboot failed in $WINEPREFIX" >&2
        return 1
      fi
      return 0
    fi
    sleep 0.1
  done
  kill "$pid"
  echo "wineserver: pid $pid did not take $WINEPREFIX's lock in 30 s; ended" >&2
  return 1
}

stop() {
  local state=$1 pid owner i
  [ -s "$state" ] && read -r pid owner <"$state" || { echo "wineserver: no server recorded in $state"; return 0; }
  rm -f "$state"
  if [ "$owner" != started ]; then
    echo "wineserver: pid $pid was running before the suite: left running"
    return 0
  fi
  if ! is_server "$pid"; then
    echo "wineserver: pid $pid, started for the suite, had already ended" >&2
    return 1
  fi
  # SIGINT, as `wineserver -k` sends it: the server ends the prefix's processes, then itself.
  kill -INT "$pid"
  for ((i = 0; i < 300; i++)); do
    is_server "$pid" || { echo "wineserver: pid $pid ended"; return 0; }
    sleep 0.1
  done
  echo "wineserver: pid $pid still runs 30 s after SIGINT" >&2
  return 1
}

run() {
  local state=$1 pid= owner rc=0 program arg
  shift
  program=$*
  for arg; do [[ $arg == *.exe ]] && { program=${arg##*/}; break; }; done
  [ -s "$state" ] && read -r pid owner <"$state" || pid=
  if [ -n "$pid" ] && ! is_server "$pid"; then
    echo "wine: not started: the suite's wineserver (pid $pid) is gone; $program did not run" >&2
    exit 125
  fi
  "$@" || rc=$?
  if [ -n "$pid" ] && ! is_server "$pid"; then
    echo "wine: the suite's wineserver (pid $pid) ended while $program ran; its exit status $rc is Wine's, not the program's" >&2
    exit 125
  fi
  exit "$rc"
}

case "${1:-}" in
  start | stop) [ $# = 2 ] || { echo "usage: $0 start|stop STATE" >&2; exit 2; }; "$1" "$2" ;;
  run) shift; run "$@" ;;
  *) echo "usage: $0 start STATE | stop STATE | run STATE WINE..." >&2; exit 2 ;;
esac
