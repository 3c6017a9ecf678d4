#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds the jar of the kwrsadll.peer package with the JDK's javac and jar:
#   sh build.sh FOLDER
# writes FOLDER/kwrsadll-peer-VERSION.jar (VERSION as MANIFEST.MF gives it), which a server puts
# on its class path, and whose Main is the command line (java -jar ... encode --key KEY.pem).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$1
version=$(sed -n 's/^Implementation-Version: //p' "$here/MANIFEST.MF")
classes=$(mktemp -d)
trap 'rm -rf "$classes"' EXIT
javac -Xlint:all -Werror --release 11 -d "$classes" $(find "$here/src" -name '*.java' | sort)
mkdir -p "$out"
jar --create --file "$out/kwrsadll-peer-$version.jar" --manifest "$here/MANIFEST.MF" \
  -C "$classes" .
