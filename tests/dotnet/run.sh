#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the xunit tests of this folder against the NuGet package KWRSADll of the release:
#   run.sh DIST_DIR VERSION
# The package is restored from DIST_DIR alone, xunit and the test SDK from the machine's
# offline folder /opt/nuget/packages: NuGet.config names those two sources and no other, and the
# packages land in a folder of this run, so that no package of another build is taken.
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
export NUGET_PACKAGES=$work/packages MSBUILDDISABLENODEREUSE=1 KWRSA_TEST_KEYS=$work/keys
args=("$here/KWRSADll.Tests.csproj" --artifacts-path "$work/artifacts" -nodeReuse:false
      -p:UseSharedCompilation=false "-p:KWRSADllVersion=$version" -nologo)
dotnet restore --configfile "$work/NuGet.config" "${args[@]}" -v quiet
timeout -k 10 300 dotnet test --no-restore "${args[@]}"
