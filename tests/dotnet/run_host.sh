#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The example C# host (examples/csharp_host/KWRSAHost.cs, whose declarations docs/hosts.md
# shows) built and run on .NET, against the library built here:
#   run_host.sh LIBRARY WORK_DIR PRIVATE.pem PUBLIC.pem TEXT
# The program's DllImport("KWRSADll.dll") finds, on Linux, a file of that name beside it: here a
# link to LIBRARY. Nothing is restored from any NuGet source: the program needs no package.
set -euo pipefail
library=$1 work=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work"
cat >"$work/KWRSAHost.csproj" <<XML
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <OutputType>Exe</OutputType>
    <TargetFramework>net10.0</TargetFramework>
    <EnableDefaultCompileItems>false</EnableDefaultCompileItems>
    <ImplicitUsings>disable</ImplicitUsings>
    <UseAppHost>false</UseAppHost>
    <TreatWarningsAsErrors>true</TreatWarningsAsErrors>
  </PropertyGroup>
  <ItemGroup><Compile Include="$here/../../examples/csharp_host/KWRSAHost.cs" /></ItemGroup>
</Project>
XML
printf '%s\n' '<?xml version="1.0" encoding="utf-8"?>' \
  '<configuration><packageSources><clear /></packageSources></configuration>' >"$work/NuGet.config"
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
export DOTNET_CLI_WORKLOAD_UPDATE_NOTIFY_DISABLE=1
export NUGET_PACKAGES=$work/packages MSBUILDDISABLENODEREUSE=1 DOTNET_CLI_HOME=$work
dotnet restore --configfile "$work/NuGet.config" "$work/KWRSAHost.csproj" -v quiet -nologo
dotnet build --no-restore -o "$work/out" "$work/KWRSAHost.csproj" -nodeReuse:false \
  -p:UseSharedCompilation=false -v quiet -nologo
ln -sf "$library" "$work/out/KWRSADll.dll"
dotnet "$work/out/KWRSAHost.dll" "$@"
