#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the xunit tests of this folder against the NuGet package KWRSADll of the release:
#   run.sh DIST_DIR VERSION
# The project is restored from the machine's offline folder /opt/nuget/packages (xunit and the
# test SDK) and DIST_DIR, which NuGet.config names, and no other source; then the package is
# added by the command that docs/hosts.md and the bundles' README.txt give (FOLDER: DIST_DIR),
# which restores it from DIST_DIR alone. Packages land in a folder of this run, so that no
# package of another build is taken.
set -euo pipefail
dist=$(cd "$1" && pwd)
version=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kwrsa-dotnet.XXXXXX")
trap 'rm -rf "$work"' EXIT
offline=${KWRSA_NUGET_OFFLINE:-/opt/nuget/packages}
cat >"$work/NuGet.config" <<XML
<?xml version="1.0" encoding="utf-8"?>
<configuration>
  <packageSources>
    <clear />
    <add key="release" value="$dist" />
    <add key="offline" value="$offline" />
  </packageSources>
</configuration>
XML
# The keys, and what the openssl command line makes of the text with them.
mkdir "$work/keys"
openssl pkey -in "$root/tests/data/keys/rsa2048.pem" -out "$work/keys/private.pem"
openssl pkey -in "$root/tests/data/keys/rsa2048.pem" -pubout -out "$work/keys/public.pem"
text="hello from .NET"
printf %s "$text" | openssl pkeyutl -sign -inkey "$work/keys/private.pem" |
  base64 -w0 >"$work/keys/padded.b64"
# Raw RSA with the private key of the block (the text, then zero bytes): the private operation
# that a decryption without padding is.
{ printf %s "$text"; head -c $((256 - ${#text})) /dev/zero; } |
  openssl pkeyutl -decrypt -inkey "$work/keys/private.pem" -pkeyopt rsa_padding_mode:none |
  base64 -w0 >"$work/keys/raw.b64"
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
export DOTNET_CLI_WORKLOAD_UPDATE_NOTIFY_DISABLE=1
export NUGET_PACKAGES=$work/packages MSBUILDDISABLENODEREUSE=1 KWRSA_TEST_KEYS=$work/keys
mkdir "$work/project"
cp "$here/KWRSADll.Tests.csproj" "$here"/*.cs "$work/project/"
cd "$work/project"
args=(-nodeReuse:false -p:UseSharedCompilation=false -nologo)
dotnet restore --configfile "$work/NuGet.config" "${args[@]}" -v quiet
# The texts' command, as written, FOLDER the release's folder.
add=$(grep -h -o '^ *\(> \)\?dotnet add package KWRSADll --source FOLDER$' "$root/docs/hosts.md" |
      head -n 1 | sed 's/^ *\(> \)\?//')
[ -n "$add" ] ||
  { echo "docs/hosts.md gives no line: dotnet add package KWRSADll --source FOLDER"; exit 1; }
grep -q "^ *> $add\$" "$root/cmake/release/README.txt.in" ||
  { echo "the bundles' README.txt does not give: > $add"; exit 1; }
echo "running: ${add/FOLDER/$dist}"
${add/FOLDER/$dist} >"$work/add.log" 2>&1 || { cat "$work/add.log"; exit 1; }
grep -q "<PackageReference Include=\"KWRSADll\" Version=\"$version\" />" KWRSADll.Tests.csproj ||
  { echo "the package added is not KWRSADll $version"; exit 1; }
timeout -k 10 300 dotnet test --no-restore "${args[@]}"
# No copy of the private key's text is left in memory that the process frees: the encoders once
# more, with every released block searched for a line of the key (tests/tools/freed_scan.c,
# built here for the test host).
cc -shared -fPIC -O2 -o "$work/freed_scan.so" "$root/tests/tools/freed_scan.c"
sed -n 3p "$work/keys/private.pem" >"$work/needle"  # in a file: dotnet copies its environment
LD_PRELOAD=$work/freed_scan.so KWRSA_FREED_NEEDLE_FILE=$work/needle timeout -k 10 300 \
  dotnet test --no-restore "${args[@]}" --filter "FullyQualifiedName~EncodesAsOpenSsl" \
  >"$work/freed.log" 2>&1 || { cat "$work/freed.log"; exit 1; }
if grep -q "freed_scan: a released block holds the needle" "$work/freed.log"; then
  echo "the private key's text was left in a released block:"
  grep -c "freed_scan: a released block holds the needle" "$work/freed.log"
  exit 1
fi
echo "the private key's text is left in no released block"
