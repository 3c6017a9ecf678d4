#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Makes the NuGet package KWRSADll: the same bytes for the same sources, wherever and whenever
it is made.

    make-nuget.py --source DIR --version V --linux-build DIR --dist DIR --dotnet DOTNET
                  --references DIR --work DIR

It takes KWRSADll.dll from the release bundles in --dist (KWRSADll-V-win32.zip and -win64.zip),
byte for byte, as runtimes/win-x86/native and runtimes/win-x64/native; the Linux library of
--linux-build as runtimes/linux-x64/native/libKWRSADll.so, the name by which .NET's probing finds
DllImport("KWRSADll"); and KWRSADll.Net.dll, which the .NET SDK compiles from src/dotnet for
netstandard2.0 against the reference packages in --references alone (no other NuGet source), as
lib/netstandard2.0. Beside them: the licence, each bundle's THIRD-PARTY-NOTICES, the package's
CycloneDX SBOM and its buildinfo. It writes --dist/KWRSADll.V.nupkg.
"""
import argparse
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

import build_facts
import buildinfo
import sbom

PACKAGE = "KWRSADll"
ASSEMBLY = "KWRSADll.Net"
# Runtime identifier, release target and the path of the native library in the package.
NATIVE = [("win-x86", "win32", "runtimes/win-x86/native/KWRSADll.dll"),
          ("win-x64", "win64", "runtimes/win-x64/native/KWRSADll.dll"),
          ("linux-x64", None, "runtimes/linux-x64/native/libKWRSADll.so")]
DESCRIPTION = ("RSA transforms of short texts: a text encoded with an RSA private key (PKCS #1 "
               "v1.5 block type 1, or raw RSA) into Base64 text, and decoded with the public key. "
               "The native KWRSADll for 32-bit and 64-bit Windows and for Linux x64, and its "
               "exports for .NET (netstandard2.0): the KWRSA class, and the raw P/Invoke "
               "declarations in NativeMethods.")


def source_date_epoch(source):
    return build_facts.source_date_epoch(source, "the package")


def from_zip(path, name):
    with zipfile.ZipFile(path) as z:
        found = [n for n in z.namelist() if n.split("/", 1)[-1] == name]
        if len(found) != 1:
            raise SystemExit(f"{path} holds no single {name}")
        return z.read(found[0])


def linux_library(build):
    """The built library file itself (KWRSADll.so.MAJOR.MINOR.PATCH), not its links."""
    found = [p for p in glob.glob(os.path.join(build, "bin", "KWRSADll.so.*.*.*"))
             if not os.path.islink(p)]
    if len(found) != 1:
        raise SystemExit(f"no single KWRSADll.so.*.*.* in {build}/bin")
    return found[0]


def cache_value(build, name):
    return build_facts.cache_value(build, name)


def managed_assembly(a, work):
    """KWRSADll.Net.dll and its XML documentation, built by the .NET SDK in work: restored from
    the reference packages alone, with nothing of the user's NuGet settings, and no build
    server left running."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    config = os.path.join(work, "NuGet.config")
    with open(config, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<configuration>\n  <packageSources>\n'
                '    <clear />\n'
                f'    <add key="references" value="{a.references}" />\n'
                '  </packageSources>\n</configuration>\n')
    env = dict(os.environ, DOTNET_CLI_TELEMETRY_OPTOUT="1", DOTNET_NOLOGO="1",
               DOTNET_SKIP_FIRST_TIME_EXPERIENCE="1",
               DOTNET_CLI_WORKLOAD_UPDATE_NOTIFY_DISABLE="1", DOTNET_CLI_HOME=work,
               NUGET_PACKAGES=os.path.join(work, "packages"), MSBUILDDISABLENODEREUSE="1")
    project = os.path.join(a.source, "src", "dotnet", f"{ASSEMBLY}.csproj")
    common = [project, "--artifacts-path", os.path.join(work, "artifacts"), "-nodeReuse:false",
              "-p:UseSharedCompilation=false", f"-p:Version={a.version}", "-v", "quiet",
              "-nologo"]
    subprocess.run([a.dotnet, "restore", "--configfile", config] + common, check=True, env=env)
    subprocess.run([a.dotnet, "build", "--no-restore", "-c", "Release"] + common, check=True,
                   env=env)
    found = glob.glob(os.path.join(work, "artifacts", "bin", ASSEMBLY, "release*",
                                   f"{ASSEMBLY}.dll"))
    if len(found) != 1:
        raise SystemExit(f"the build left no single {ASSEMBLY}.dll in {work}/artifacts")
    folder = os.path.dirname(found[0])
    return {f"lib/netstandard2.0/{ASSEMBLY}.{ext}":
            read_bytes(os.path.join(folder, f"{ASSEMBLY}.{ext}")) for ext in ("dll", "xml")}


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def nuspec(version):
    return f"""<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd">
  <metadata>
    <id>{PACKAGE}</id>
    <version>{version}</version>
    <title>KWRSADll</title>
    <authors>The KWRSADll developers</authors>
    <license type="expression">Apache-2.0</license>
    <requireLicenseAcceptance>false</requireLicenseAcceptance>
    <description>{DESCRIPTION}</description>
    <tags>rsa pkcs1 native pinvoke</tags>
    <dependencies>
      <group targetFramework=".NETStandard2.0" />
    </dependencies>
  </metadata>
</package>
""".encode("utf-8")


def content_types(names):
    """The package's [Content_Types].xml: every extension it holds, and each file without one."""
    extensions = sorted({n.rsplit(".", 1)[1] for n in names if "." in n.rsplit("/", 1)[-1]}
                        | {"rels"})
    bare = sorted(n for n in names if "." not in n.rsplit("/", 1)[-1])
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">']
    lines += [f'  <Default Extension="{e}" ContentType="application/octet" />' for e in extensions]
    lines += [f'  <Override PartName="/{n}" ContentType="application/octet" />' for n in bare]
    lines.append("</Types>")
    return ("\n".join(lines) + "\n").encode("utf-8")


RELS = (b'<?xml version="1.0" encoding="utf-8"?>\n'
        b'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">\n'
        b'  <Relationship Type="http://schemas.microsoft.com/packaging/2010/07/manifest" '
        b'Target="/KWRSADll.nuspec" Id="manifest" />\n'
        b'</Relationships>\n')


def write_zip(path, files, epoch):
    stamp = time.gmtime(max(epoch, 315532800))[:6]  # a zip cannot date before 1980
    tmp = path + ".tmp"
    # The manifest first, as NuGet's own packages have it; then the rest in order.
    order = [f"{PACKAGE}.nuspec"] + sorted(n for n in files if n != f"{PACKAGE}.nuspec")
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name in order:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3
            info.external_attr = (0o100644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, files[name], compresslevel=9)
    os.replace(tmp, path)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("source", "version", "linux-build", "dist", "dotnet", "references", "work"):
        p.add_argument(f"--{option}", required=True)
    a = p.parse_args()
    a.references = os.path.abspath(a.references)
    epoch = source_date_epoch(a.source)

    files = {}
    bundles = {}
    for rid, target, path in NATIVE:
        if target:
            bundle = os.path.join(a.dist, f"KWRSADll-{a.version}-{target}.zip")
            files[path] = from_zip(bundle, "KWRSADll.dll")
            files[f"notices/{rid}/THIRD-PARTY-NOTICES"] = from_zip(bundle, "THIRD-PARTY-NOTICES")
            bundles[rid] = {"zip": os.path.basename(bundle),
                            "sbom": from_zip(bundle, "KWRSADll.cdx.json").decode("utf-8"),
                            "buildinfo": from_zip(bundle, "KWRSADll.buildinfo").decode("utf-8")}
        else:
            files[path] = read_bytes(linux_library(a.linux_build))
    files.update(managed_assembly(a, os.path.abspath(a.work)))
    files["LICENSE"] = read_bytes(os.path.join(a.source, "LICENSE"))

    linux_path = [n for _, t, n in NATIVE if t is None][0]
    needed = subprocess.run(["objdump", "-p", linux_library(a.linux_build)], check=True,
                            capture_output=True, text=True).stdout
    needed = re.findall(r"^\s*NEEDED\s+(\S+)", needed, re.M)
    files[f"{PACKAGE}.cdx.json"] = sbom.nuget_cyclonedx(
        a.version, {n: files[n] for n in files if n.startswith(("runtimes/", "lib/"))
                    and n.endswith((".dll", ".so"))},
        bundles, linux_path, needed, epoch).encode("utf-8")
    files[f"{PACKAGE}.buildinfo"] = buildinfo.nuget_text(
        a.version, a.source, a.linux_build, cache_value(a.linux_build, "CMAKE_CXX_COMPILER"),
        cache_value(a.linux_build, "OPENSSL_INCLUDE_DIR"), a.dotnet,
        os.path.join(a.source, "src", "dotnet", "reference-packages.txt"),
        {rid: (b["zip"], b["buildinfo"]) for rid, b in bundles.items()},
        {n: hashlib.sha256(files[n]).hexdigest() for _, _, n in NATIVE}).encode("utf-8")
    files[f"{PACKAGE}.nuspec"] = nuspec(a.version)
    files["_rels/.rels"] = RELS
    files["[Content_Types].xml"] = content_types(list(files))

    out = os.path.join(a.dist, f"{PACKAGE}.{a.version}.nupkg")
    write_zip(out, files, epoch)
    digest = hashlib.sha256(read_bytes(out)).hexdigest()
    print(f"{out}: {os.path.getsize(out)} bytes, sha256 {digest}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
