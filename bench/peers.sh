#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# What the other side costs, beside the library, from one run, with tests/data/keys/rsa2048.pem:
# for each counterpart that is a module (examples/peers/NAME/bench), one padded encode and one
# decode of a 5-byte text in process, the key parsed once; the library's own call (bench_host's
# KWRSAEncode and KWRSADecode at 2048 bits, the library loaded at run time); and one request
# through each command line (examples/peers/NAME/run, and kwrsa): a process that reads the key
# file and the text, the median of its runs.
#   bench/peers.sh            the full run; writes the table into docs/other-side.md
#   bench/peers.sh --brief    each once, briefly, to see that it still works; writes
#                             build/bench/other-side.md, whose figures mean nothing
# The Python counterpart runs with Debian's python3 and, where the python3 first on PATH is
# another, with that one too (KWRSA_PEER_PYTHON names it otherwise). A counterpart whose tools
# are missing is a row that says so; a failed measurement fails the run.
set -euo pipefail
export HOME="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"  # caches live under it
cd "$(dirname "$0")/.."
brief=0
[ "${1:-}" = --brief ] && brief=1
count=2000 requests=9 rounds=5
[ "$brief" = 1 ] && count=5 requests=1 rounds=1

cmake --preset native -DKWRSA_BUILD_BENCH=ON >/dev/null
cmake --build --preset native --target bench_host kwrsa >/dev/null
bin=build/native/bin
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
private=tests/data/keys/rsa2048.pem public=$tmp/public.pem
openssl rsa -in "$private" -pubout -out "$public" 2>/dev/null
printf hello >"$tmp/hello"
"$bin/kwrsa" encode --key "$private" <"$tmp/hello" >"$tmp/hello.b64"

other_python=${KWRSA_PEER_PYTHON:-}
if [ -z "$other_python" ] && command -v python3 >/dev/null &&
   [ "$(realpath "$(command -v python3)")" != "$(realpath /usr/bin/python3)" ]; then
  other_python=$(command -v python3)
fi

# The median of the wall-clock milliseconds of $requests runs of COMMAND..., after one that is
# not counted (a counterpart that compiles builds on its first run), or that one's failure.
request_ms() {
  local i start end
  "$@" >/dev/null || return
  for ((i = 0; i < requests; ++i)); do
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
  done | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1000 }'
}
# One row: SIDE, the in-process figures, then the command line's encode and decode.
row() { printf '| %s | %s | %s | %s | %s |\n' "$@"; }
cli() {  # cli RUN...: the command line's encode and decode, in ms; "—" for a side not offered
  local times=() side key input t
  for side in "encode $private $tmp/hello" "decode $public $tmp/hello.b64"; do
    read -r side key input <<<"$side"
    if t=$(request_ms sh -c 's=$0 k=$1 in=$2; shift 2; "$@" "$s" --key "$k" <"$in"' "$side" \
             "$key" "$input" "$@"); then
      times+=("$t")
    elif [ $? -eq 2 ]; then
      times+=("—")
    else
      return 1
    fi
  done
  echo "${times[@]}"
}
cli_row() {  # cli_row SIDE ENCODE_US DECODE_US RUN: the row, with the command line's figures
  local times
  if ! times=$(cli "$4" 2>"$tmp/err"); then
    row "$1" "$2" "$3" "failed: $(head -n 1 "$tmp/err")" ""
    echo "$1: the command line failed" >>"$tmp/failures"
    return
  fi
  row "$1" "$2" "$3" $times
}
# The median of $rounds runs of a module's bench: "encode_us decode_us".
module_us() {
  local i
  for ((i = 0; i < rounds; ++i)); do "$@" "$private" "$public" "$count"; done |
    sort -k2 -n | awk '{ e[NR] = $1; d[NR] = $2 } END { m = int((NR + 1) / 2); print e[m], d[m] }' |
    sed 's/^- /— /'
}

table=$tmp/table
{
  echo "| Side, 2048-bit key | encode in process (µs) | decode in process (µs) | one request, encode (ms) | one request, decode (ms) |"
  echo "|---|---|---|---|---|"
  library=$("$bin/bench_host" "$bin/KWRSADll.so" "$rounds" |
    awk '$2 == 2048 && $1 == "KWRSAEncode" { e = $3 } $2 == 2048 && $1 == "KWRSADecode" { d = $3 }
         END { print e, d }')
  read -r lib_encode lib_decode <<<"$library"
  cli_row "KWRSADll (\`KWRSAEncode\`, \`KWRSADecode\`; the command line \`kwrsa\`)" "$lib_encode" \
    "$lib_decode" "$bin/kwrsa"
  cli_row "openssl command line ($(openssl version | cut -d' ' -f1-2))" "—" "—" \
    examples/peers/openssl/run
  sides=("python:/usr/bin/python3")
  [ -z "$other_python" ] || sides+=("python:$other_python")
  sides+=(node php java go dotnet)
  for side in "${sides[@]}"; do
    unset KWRSA_PYTHON
    name=${side%%:*} label=$name
    if [ "$name" = python ]; then
      export KWRSA_PYTHON=${side#*:}
      label="python, $("$KWRSA_PYTHON" -c 'import sys, cryptography; print("Python %d.%d.%d, cryptography %s" % (*sys.version_info[:3], cryptography.__version__))')"
    fi
    in_process=("—" "—")
    if [ -x "examples/peers/$name/bench" ]; then
      read -r -a in_process <<<"$(module_us "examples/peers/$name/bench")"
    fi
    cli_row "$label" "${in_process[0]}" "${in_process[1]}" "examples/peers/$name/run"
  done
} >"$table"
cat "$table"
if [ -s "$tmp/failures" ]; then cat "$tmp/failures" >&2; exit 1; fi

# The table goes between the two marker lines of docs/other-side.md, with the run's date, machine
# and commit.
out=docs/other-side.md
if [ "$brief" = 1 ]; then
  mkdir -p build/bench
  cp "$out" build/bench/other-side.md
  out=build/bench/other-side.md
fi
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
[ -z "$(git status --porcelain --untracked-files=no 2>/dev/null)" ] || commit+=", with uncommitted changes"
{
  echo "Measured by \`bench/peers.sh\` on $(date -u +%Y-%m-%d), $(nproc) cores of"
  echo "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), commit $commit;"
  echo "in process the mean of $count calls (the median of $rounds runs), a request the median of"
  echo "$requests. \"—\": no module on that side, or a side that the platform does not offer."
  echo
  cat "$table"
} >"$tmp/figures"
python3 - "$out" "$tmp/figures" <<'EOF'
import re, sys
path, figures = sys.argv[1], open(sys.argv[2]).read()
text = open(path).read()
begin, end = "<!-- bench/peers.sh writes what follows -->\n", "<!-- bench/peers.sh wrote what precedes -->\n"
if begin not in text or end not in text:
    sys.exit(f"{path} has no marker lines for the table")
head, rest = text.split(begin, 1)
open(path, "w").write(head + begin + figures + end + rest.split(end, 1)[1])
EOF
echo "wrote $out"
