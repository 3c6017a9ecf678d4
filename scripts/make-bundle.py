#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Makes the release bundle of one Windows build: a zip that is the same, byte for byte, for
the same sources, wherever and whenever it is made.

    make-bundle.py --target win32|win64 --build DIR --source DIR --version V --out DIR
                   [--dlltool LLVM_DLLTOOL]

DIR of --build is the target's build tree (KWRSADll.dll, kwrsa.exe, the import library). The
bundle holds the DLL stripped, its debug information in a file the DLL names through
.gnu_debuglink, a PDB of its public symbols, the header, the export list, a MinGW and an MSVC-style import library, a CMake
package (lib/cmake/KWRSADll), the kwrsa command, a README for hosts, the licences, the changelog, the SBOM, the versions of the
packages that made the bytes (KWRSADll.buildinfo) and the SHA-256 of every file. The zip's time
stamps are those of the last commit of --source, or SOURCE_DATE_EPOCH where it is set.
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import textwrap
import time
import zipfile

import build_facts
import buildinfo
import pdb_file
import pe_files
import sbom

TARGETS = {
    "win32": {"triplet": "i686-w64-mingw32", "machine": "i386", "arch": "32-bit x86",
              "convention": "On 32-bit Windows every export is __stdcall (WINAPI): C# "
                            "CallingConvention.StdCall, Delphi stdcall, Python ctypes.WinDLL.",
              "runs_on": ", 32-bit or 64-bit", "bits": "32-bit", "msvc_tools": "x86",
              "csc_platform": "x86", "fpc_cpu": "i386", "dcc": "dcc32",
              "def_use": "an import library made from it by lib /def lacks the stdcall names "
                         "(_KWRSAEncode@24) that a 32-bit host links against: link "
                         "KWRSADll.lib"},
    "win64": {"triplet": "x86_64-w64-mingw32", "machine": "i386:x86-64", "arch": "x86-64",
              "convention": "On 64-bit Windows there is one calling convention.",
              "runs_on": ", 64-bit (x86-64)", "bits": "64-bit", "msvc_tools": "x64",
              "csc_platform": "x64", "fpc_cpu": "x86_64", "dcc": "dcc64",
              "def_use": "lib /def:KWRSADll.def /machine:x64 makes an import library of it"},
}
# Text columns of README.txt and examples/README.txt, within the 100 the release check allows.
WIDTH = 96
EXPORTS = ["KWRSAEncode", "KWRSAEncode_NoPadding", "KWRSADecode", "KWRSADecode_NoPadding", "Test"]


def run(*command, cwd=None):
    # objcopy writes the time of day into a PE file's header unless SOURCE_DATE_EPOCH names
    # one: 0, as the linker leaves it (--no-insert-timestamp).
    subprocess.run(command, check=True, cwd=cwd, env=dict(os.environ, SOURCE_DATE_EPOCH="0"))


def cache_value(build, name):
    return build_facts.cache_value(build, name)


def tool_version(*command):
    """What a tool that checks the texts' lines says of its version."""
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout.strip()


def openssl_inside(root):
    info = build_facts.openssl_record(root)
    text = info.get("version", "3")
    if "package" in info:
        text += f" (Debian source package {info['package']})"
    return text


def source_date_epoch(source):
    return build_facts.source_date_epoch(source, "the bundle")


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def openssl_configuration(root):
    info = build_facts.openssl_record(root)
    if "options" not in info:
        return ""
    def listed(key):
        return ", ".join(f"{n} (SHA-256 {d})"
                         for n, d in build_facts.recorded_patches(info, key))
    text = "Built for this DLL with the configuration options " + info["options"] + "."
    if info.get("debian_patches"):
        text += " Debian's patch series of the source package was applied: " + \
                listed("debian_patches") + "."
    if info.get("reversed_patches"):
        text += " The build then reversed " + listed("reversed_patches") + "."
    if info.get("patches"):
        text += " It applied the project's patches " + listed("patches") + "."
    text += (" Only RSA and what it needs (digests, the random generator and its cipher, the "
             "TLS library's initialisation) are inside.")
    return textwrap.fill(text, 96, break_on_hyphens=False) + "\n\n"


def read_parts(build):
    records = []
    for binary in ("KWRSADll", "kwrsa"):
        with open(os.path.join(build, "bin", f"{binary}.parts.json"), encoding="utf-8") as f:
            records.append(json.load(f))
    return records


def notices(openssl_root, openssl_text, parts_records):
    """OpenSSL's licence, then the copyright file of each Debian package whose code is linked
    in, naming the parts of it and the binaries that hold each."""
    held = sbom.held_by(parts_records)
    # Packages built from one source share one copyright file: it is given once.
    by_file = {}
    for name, part in sorted(held.items()):
        if name != "openssl":
            path = os.path.realpath(f"/usr/share/doc/{part['package']}/copyright")
            entry = by_file.setdefault(path, {"packages": [], "names": []})
            if part["package"] not in entry["packages"]:
                entry["packages"].append(part["package"])
            entry["names"].append(f"{name} (in {' and '.join(sorted(part['binaries']))})")
    parts = [
        "THIRD-PARTY NOTICES\n\nKWRSADll.dll and kwrsa.exe carry, linked in, parts of the "
        "following software. Their licences follow, each as it came with the source or the "
        "package that was built with.\n",
        f"== OpenSSL {openssl_text}, in {' and '.join(sorted(held['openssl']['binaries']))}: "
        "its LICENSE.txt ==\n\n"
        + openssl_configuration(openssl_root)
        + read(os.path.join(openssl_root, "LICENSE.txt")),
    ]
    for path, entry in sorted(by_file.items()):
        packages = " and ".join(entry["packages"])
        parts.append(f"== {'; '.join(entry['names'])}: the copyright file of Debian's {packages} "
                     "==\n\n" + read(path))
    return with_licence_texts("\n\n".join(parts))


COMMON_LICENSES = "/usr/share/common-licenses"


def with_licence_texts(text):
    """The copyright files name licences by their files on a Debian system: each name is
    pointed at the licence's text, which follows in full, as the machine's file holds it (a
    name that is a link, GPL, as the file it links to)."""
    names = {}

    def pointed(m):
        real = os.path.basename(os.path.realpath(os.path.join(COMMON_LICENSES, m.group(1))))
        names[real] = os.path.join(COMMON_LICENSES, real)
        return f'licence text "{real}" below'
    text = re.sub(re.escape(COMMON_LICENSES) + r"/([A-Za-z0-9.+-]*[A-Za-z0-9+])", pointed, text)
    for real, path in sorted(names.items()):
        text += f'\n\n== Licence text "{real}" ==\n\n' + read(path)
    return text


# The example hosts, under examples/ in the source and in the bundle.
EXAMPLES = ("c_host/c_host.c", "csharp_host/KWRSAHost.cs", "python_host/kwrsa_host.py",
            "pascal_host/kwrsa_host.pas")
# The counterparts on the other side of the wire: every file of examples/peers (each in its folder
# with its run script, and for java, go and dotnet the module's sources and its bench), as the
# release check expects them; they are shell and Unix programs, so they keep their bytes and the
# scripts are executable. The files git tracks, never what a build or an install of a module
# left beside them (bin/, obj/, a tarball, an egg-info).
def peers(source):
    out = subprocess.run(["git", "ls-files", "-z", "--", "examples/peers"], cwd=source,
                         check=True, capture_output=True).stdout
    return tuple(sorted(os.path.relpath(name, "examples")
                        for name in out.decode().split("\0") if name))


def fill_paragraphs(text):
    """Fills to WIDTH each paragraph that lies wholly at the left margin (what a substitution
    lengthened), but not a title and its underline."""
    blocks = text.split("\n\n")
    for i, block in enumerate(blocks):
        lines = block.split("\n")
        if (len(lines) > 1 and all(line and not line[0].isspace() for line in lines)
                and not any(set(line) == {"="} for line in lines)):
            blocks[i] = textwrap.fill(" ".join(lines), WIDTH, break_on_hyphens=False,
                                      break_long_words=False)
    return "\n\n".join(blocks)


def indented(text, indent="  "):
    """A value set into an indented line: filled to WIDTH, its later lines indented too."""
    return textwrap.fill(text, WIDTH, initial_indent=indent, subsequent_indent=indent,
                         break_on_hyphens=False, break_long_words=False)[len(indent):]


def substitute(text, values):
    for key, value in values.items():
        text = text.replace(f"@{key}@", value)
    return fill_paragraphs(text)


def signing_sentences(signed):
    """What README.txt says of the signature, and of a rebuild's files beside signed ones."""
    if not signed:
        return ("This bundle is not signed: KWRSADll.dll and kwrsa.exe carry no Authenticode "
                "signature. Their SHA-256 are in SHA256SUMS:"), ""
    return ("KWRSADll.dll and kwrsa.exe of this bundle carry an Authenticode signature (SHA-256): "
            "Properties, Digital Signatures in Explorer, or Get-AuthenticodeSignature "
            "KWRSADll.dll in PowerShell. SHA256SUMS holds the signed files' SHA-256:",
            "\n  " + indented("This bundle's KWRSADll.dll and kwrsa.exe are signed: osslsigncode "
                              "remove-signature gives back the unsigned files of a rebuild."))


def export_list(target):
    lines = ["; The exports of KWRSADll.dll, by the names the DLL exports them under."]
    if target == "win32":
        lines.append("; Each is __stdcall; a 32-bit MSVC host links KWRSADll.lib, whose symbols "
                     "carry the decorations (_KWRSAEncode@24) while it imports these names.")
    lines += ["LIBRARY KWRSADll.dll", "EXPORTS"] + [f"    {name}" for name in EXPORTS]
    return "\n".join(lines) + "\n"


def write_zip(path, folder, files, epoch):
    stamp = time.gmtime(max(epoch, 315532800))[:6]  # a zip cannot date before 1980
    tmp = path + ".tmp"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name in sorted(files):
            info = zipfile.ZipInfo(f"{folder}/{name}", date_time=stamp)
            info.create_system = 3
            mode = 0o755 if name.endswith((".dll", ".exe", "/run", "/bench")) else 0o644
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(files[name], "rb") as f:
                z.writestr(info, f.read(), compresslevel=9)
    os.replace(tmp, path)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("target", "build", "source", "version", "out"):
        p.add_argument(f"--{option}", required=True)
    p.add_argument("--dlltool", default="llvm-dlltool", help="LLVM's dlltool, for KWRSADll.lib")
    a = p.parse_args()
    t = TARGETS[a.target]
    tool = lambda name: f"{t['triplet']}-{name}"  # noqa: E731
    bin_dir = os.path.join(a.build, "bin")
    openssl_root = cache_value(a.build, "OPENSSL_ROOT_DIR")
    openssl_text = openssl_inside(openssl_root)
    # What the build recorded as it linked the binaries.
    parts_records = read_parts(a.build)

    name = f"KWRSADll-{a.version}-{a.target}"
    stage = os.path.join(a.build, "bundle")
    shutil.rmtree(stage, ignore_errors=True)
    os.makedirs(stage)

    # The debug information apart; the DLL keeps only its name and checksum.
    shutil.copyfile(os.path.join(bin_dir, "KWRSADll.dll"), os.path.join(stage, "full.dll"))
    # The PDB that the linker wrote at the top of the build tree, with a GUID of the DLL's bytes
    # and the folders of this machine named as the compilers' prefix maps name them.
    shutil.copyfile(os.path.join(a.build, "KWRSADll.pdb"), os.path.join(stage, "KWRSADll.pdb"))
    pdb_file.settle(os.path.join(stage, "full.dll"), os.path.join(stage, "KWRSADll.pdb"),
                    {os.path.realpath(a.build): "build", os.path.realpath(openssl_root): "openssl",
                     os.path.realpath(a.source): "."})
    run(tool("objcopy"), "--only-keep-debug", "full.dll", "KWRSADll.dll.debug", cwd=stage)
    run(tool("objcopy"), "--strip-all", "--add-gnu-debuglink=KWRSADll.dll.debug",
        "full.dll", "KWRSADll.dll", cwd=stage)
    os.remove(os.path.join(stage, "full.dll"))
    run(tool("objcopy"), "--strip-all", os.path.join(bin_dir, "kwrsa.exe"),
        os.path.join(stage, "kwrsa.exe"))
    # Padded and given their checksums, then signed if the release has a key: the SBOM and the
    # sums below describe the files as shipped.
    signing = pe_files.signing_settings()
    for binary, description in (("KWRSADll.dll", "KWRSADll"), ("kwrsa.exe", "kwrsa")):
        pe_files.finish(os.path.join(stage, binary))
        if signing:
            pe_files.sign(os.path.join(stage, binary), signing, description)

    shutil.copyfile(os.path.join(a.source, "include", "KWRSADll.h"),
                    os.path.join(stage, "KWRSADll.h"))
    with open(os.path.join(stage, "KWRSADll.def"), "w", encoding="utf-8", newline="\r\n") as f:
        f.write(export_list(a.target))
    shutil.copyfile(os.path.join(a.build, "src", "libKWRSADll.dll.a"),
                    os.path.join(stage, "libKWRSADll.dll.a"))
    # The MSVC-style library: decorated symbols, undecorated import names (-k) on 32 bits.
    dlltool = [a.dlltool, "-m", t["machine"], "-d",
               os.path.join(a.build, "src", "KWRSADll.def"), "-l", "KWRSADll.lib"]
    run(*(dlltool + (["-k"] if a.target == "win32" else [])), cwd=stage)
    # The CMake package where find_package looks under a prefix; the version file is the
    # target's build's, which knows its bitness.
    cmake_dir = os.path.join(stage, "lib", "cmake", "KWRSADll")
    os.makedirs(cmake_dir)
    shutil.copyfile(os.path.join(a.source, "cmake", "release", "KWRSADllConfig.cmake"),
                    os.path.join(cmake_dir, "KWRSADllConfig.cmake"))
    shutil.copyfile(os.path.join(a.build, "KWRSADllConfigVersion.cmake"),
                    os.path.join(cmake_dir, "KWRSADllConfigVersion.cmake"))

    # The versions of what made the bytes: the build's record, and the tools that made the
    # bundle's own files. README.txt names its commit.
    buildinfo_text = buildinfo.bundle_text(read(os.path.join(bin_dir, "KWRSADll.buildinfo")),
                                           a.dlltool, a.source)
    commit = re.search(r"^Source-Commit: (.*)$", buildinfo_text, re.M).group(1)
    signed, rebuild_signed = signing_sentences(signing)
    platform = f"Windows ({t['arch']})"
    # The toolchains that the release check builds README.txt's link lines with.
    prompt = f"{t['msvc_tools']} Native Tools Command Prompt"
    gcc = tool_version(f"{t['triplet']}-gcc", "-dumpversion").split("-")[0]
    clang = tool_version("clang", "-dumpversion")
    readme = substitute(read(os.path.join(a.source, "cmake", "release", "README.txt.in")), {
        "VERSION": a.version, "PLATFORM": platform,
        "UNDERLINE": "=" * len(f"KWRSADll {a.version} for {platform}"), "ARCH": t["arch"],
        "OPENSSL": openssl_text, "CONVENTION": indented(t["convention"]), "RUNS_ON": t["runs_on"],
        "SIGNED": indented(signed), "COMMIT": indented(commit), "NAME": name,
        "NAME_NO_TARGET": f"KWRSADll-{a.version}",
        "REBUILD_SIGNED": rebuild_signed, "DEF_USE": indented(t["def_use"], " " * 23),
        "LINK_CHECKED": indented(
            f"gcc is MinGW-w64's; cl is MSVC's, in an \"{prompt}\". Checked with MinGW-w64's GCC "
            f"{gcc}, and with LLVM's clang-cl {clang} and lld against MinGW-w64's headers and C "
            "runtime (there is no MSVC where this release is checked). With CMake, this "
            "folder on CMAKE_PREFIX_PATH:"),
        "CMAKE_CHECKED": indented(
            f"Checked with CMake {tool_version('cmake', '--version').split()[2]} and Ninja, "
            f"with MinGW-w64's GCC {gcc} and with clang-cl {clang} and lld-link, the program "
            "then run under Wine.")})
    texts = {"README.txt": readme, "LICENSE": read(os.path.join(a.source, "LICENSE")),
             "THIRD-PARTY-NOTICES": notices(openssl_root, openssl_text, parts_records),
             "CHANGELOG.txt": read(os.path.join(a.source, "CHANGELOG.md"))}
    # The example hosts, each with its declarations, and how to build and run each.
    texts["examples/README.txt"] = substitute(
        read(os.path.join(a.source, "cmake", "release", "EXAMPLES.txt.in")),
        {"NAME": name, "BITS": t["bits"], "MSVC_PROMPT": prompt,
         "CSC_PLATFORM": t["csc_platform"], "FPC_CPU": t["fpc_cpu"], "DCC": t["dcc"]})
    for host in EXAMPLES + peers(a.source):
        os.makedirs(os.path.join(stage, "examples", os.path.dirname(host)), exist_ok=True)
        shutil.copyfile(os.path.join(a.source, "examples", host), os.path.join(stage, "examples", host))
    for file_name, text in texts.items():
        with open(os.path.join(stage, file_name), "w", encoding="utf-8", newline="\r\n") as f:
            f.write(text)

    # What the bundle holds, as shipped.
    sbom_text = sbom.cyclonedx(a.version, a.target,
                               {n: os.path.join(stage, n) for n in ("KWRSADll.dll", "kwrsa.exe")},
                               parts_records, build_facts.openssl_record(openssl_root),
                               openssl_root,
                               source_date_epoch(a.source))
    with open(os.path.join(stage, "KWRSADll.cdx.json"), "w", encoding="utf-8", newline="\n") as f:
        f.write(sbom_text)

    with open(os.path.join(stage, "KWRSADll.buildinfo"), "w", encoding="utf-8", newline="\n") as f:
        f.write(buildinfo_text)

    files = {}
    for folder, _, names in os.walk(stage):
        for n in names:
            path = os.path.join(folder, n)
            files[os.path.relpath(path, stage).replace(os.sep, "/")] = path
    sums = []
    for n in sorted(files):
        with open(files[n], "rb") as f:
            sums.append(f"{hashlib.sha256(f.read()).hexdigest()}  {n}\n")
    with open(os.path.join(stage, "SHA256SUMS"), "w", encoding="utf-8", newline="\n") as f:
        f.writelines(sums)
    files["SHA256SUMS"] = os.path.join(stage, "SHA256SUMS")

    out = os.path.join(a.out, f"{name}.zip")
    write_zip(out, name, files, source_date_epoch(a.source))
    with open(out, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    print(f"{out}: {os.path.getsize(out)} bytes, sha256 {digest}; "
          f"KWRSADll.dll {os.path.getsize(os.path.join(stage, 'KWRSADll.dll'))} bytes stripped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
