#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Runs the commands of a bundle's texts (README.txt, examples/README.txt) as they are written,
from the folders they name, on the unpacked bundle, so that a text and its check cannot drift
apart:

    run_text_commands.py --bundle DIR --target win32|win64 --wine WINE [--fpc-cross DIR] TEXT...
    run_text_commands.py --checkout TEXT      prints the text's kwrsadll$ lines, one a line

How the texts mark a command: a line indented by two or more spaces that begins with a prompt.
    FOLDER> COMMAND     cmd.exe, in FOLDER (backslashes) of the unpacked bundle's folder;
                        "> COMMAND", with no folder, in the bundle's folder itself
    $ COMMAND           bash on Linux, in the bundle's folder
    kwrsadll$ COMMAND   bash on Linux, at the top of a checkout of the bundle's commit; these are
                        not run here but printed by --checkout (the release check's second
                        build runs them in its clone); any other folder before "$" fails
The command is the rest of the line, exactly.

How a cmd.exe command runs on this Linux machine, by its first word:
    gcc      the target's MinGW-w64 cross compiler (i686-w64-mingw32-gcc, x86_64-w64-mingw32-gcc)
    cl       clang-cl (clang --driver-mode=cl); there is no Windows SDK or MSVC C runtime here, so it compiles against
             MinGW-w64's headers and C runtime (--target=TRIPLE-windows-gnu, /Zl: no MSVC
             libraries named, /GS-: no MSVC stack-check runtime) and LLVM's lld links
    csc      Mono's mcs
    fpc      Free Pascal for Linux with -Twin32 or -Twin64 and the Windows units that
             scripts/build-fpc-cross.sh builds (its ppc386 first on PATH), as Free Pascal for
             Windows has them
    each of these runs with the command's words as cmd.exe would split them, every backslash
    made a slash;
    python, dcc32, dcc64, KWRSAHost.exe
             not run: there is no Windows Python, no Delphi and no .NET runtime under Wine here
             (the texts say so beside those lines); each is printed as not run
    dotnet   not run here: tests/dotnet/run.sh runs the line on Linux, in its project's folder
    PS> COMMAND, and a command that runs certutil
             not run: there is no PowerShell under Wine here, and Wine's certutil prints no hash
    anything else runs under Wine's cmd.exe (WINE cmd /c, a batch file that holds the line).

A section of a text runs from one line at the left margin to the next. Its build commands (gcc,
cl, csc, fpc, dcc32, dcc64) are alternatives: the section's commands before its first build
command run once, in order; then each build command runs, followed by every later command of the
section that is not a build command (unless that build command is not run). A command passes when it exits with 0. One "ok" or "FAILED"
line each; exits 1 if any failed.
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

PROMPT = re.compile(r"^ {2,}(?P<folder>[A-Za-z0-9_.\\-]*)(?P<sign>[>$]) (?P<command>\S.*)$")
BUILDERS = {"gcc", "cl", "csc", "fpc", "dcc32", "dcc64"}
NOT_RUN = {
    "python": "no Windows Python under Wine here",
    "dcc32": "no Delphi here",
    "dcc64": "no Delphi here",
    "KWRSAHost.exe": "a .NET program, and no .NET runtime under Wine here",
    "dotnet": "the .NET SDK's, for a project's folder: tests/dotnet/run.sh runs it on Linux",
}
TRIPLET = {"win32": "i686-w64-mingw32", "win64": "x86_64-w64-mingw32"}


def commands(path):
    """The text's commands as (section, folder, sign, command), in order."""
    found, section = [], 0
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line and not line[0].isspace():
                section += 1
            m = PROMPT.match(line)
            if m:
                found.append((section, m["folder"], m["sign"], m["command"]))
    return found


def first_word(command):
    return command.split()[0]


def linux_words(command):
    return shlex.split(command.replace("\\", "/"))


class Runner:
    def __init__(self, a):
        self.a = a
        self.triplet = TRIPLET[a.target]
        self.failed = 0
        self.scratch = tempfile.mkdtemp(prefix="kwrsa-text-")

    def mapped(self, command):
        """The Linux command line that stands for a build command."""
        words = linux_words(command)
        tool, rest = words[0], words[1:]
        if tool == "gcc":
            return [f"{self.triplet}-gcc"] + rest, None
        if tool == "cl":
            gcc_dir = subprocess.run([f"{self.triplet}-gcc", "-print-libgcc-file-name"],
                                     check=True, capture_output=True, text=True).stdout.strip()
            return (["clang", "--driver-mode=cl", f"--target={self.triplet.split('-')[0]}-w64-windows-gnu", "/Zl",
                     "/GS-", "-fuse-ld=lld", f"/clang:-L{os.path.dirname(gcc_dir)}"] + rest, None)
        if tool == "csc":
            return ["mcs"] + rest, None
        if tool == "fpc":
            if not self.a.fpc_cross:
                return None, "no Free Pascal for Windows (scripts/build-fpc-cross.sh)"
            units = "i386-win32" if self.a.target == "win32" else "x86_64-win64"
            env = dict(os.environ, PATH=os.path.join(self.a.fpc_cross, "bin") + os.pathsep +
                       os.environ["PATH"])
            platform = "-Twin32" if self.a.target == "win32" else "-Twin64"
            return (["fpc", platform, f"-Fu{os.path.join(self.a.fpc_cross, 'units', units)}"] +
                    rest, env)
        return None, None

    def run(self, folder, sign, command):
        """Runs one command; False if it was not run."""
        where = os.path.join(self.a.bundle, *[p for p in folder.split("\\") if p])
        tool = first_word(command)
        label = f"{folder}{sign} {command}"
        if sign == "$" and folder == "kwrsadll":
            print(f"not run here (the release check's second build runs it in a clone): {label}")
            return False
        if sign == "$" and folder:
            self.report(False, label, f"no folder {folder} for bash commands")
            return True
        if tool in NOT_RUN:
            print(f"not run ({NOT_RUN[tool]}): {label}")
            return False
        if folder == "PS" or "certutil" in command.split("|")[0]:
            print(f"not run (no PowerShell under Wine here, and Wine's certutil prints no hash): "
                  f"{label}")
            return False
        env = None
        if sign == "$":
            argv = ["bash", "-c", command]
        elif tool in BUILDERS:
            argv, env = self.mapped(command)
            if argv is None:
                self.report(False, label, env or f"no way to run {tool} here")
                return True
            env = env if isinstance(env, dict) else None
        else:
            batch = os.path.join(self.scratch, "line.bat")
            with open(batch, "w", encoding="utf-8", newline="\r\n") as f:
                f.write("@echo off\n" + command + "\n")
            argv = [self.a.wine, "cmd", "/c", "Z:" + batch.replace("/", "\\")]
        try:
            done = subprocess.run(argv, cwd=where, env=env, capture_output=True, text=True,
                                  errors="replace", timeout=300)
            self.report(done.returncode == 0, label,
                        f"exit {done.returncode}: {(done.stdout + done.stderr)[-1500:]}")
        except (OSError, subprocess.TimeoutExpired) as e:
            self.report(False, label, str(e))
        return True

    def report(self, ok, label, detail):
        if ok:
            print(f"ok: runs as written: {label}")
        else:
            self.failed += 1
            print(f"FAILED: {label}: {detail}")

    def text(self, path):
        cmds = commands(path)
        if not cmds:
            self.report(False, path, "no commands found")
        for section in sorted({c[0] for c in cmds}):
            lines = [c[1:] for c in cmds if c[0] == section]
            builds = [i for i, c in enumerate(lines) if first_word(c[2]) in BUILDERS]
            head = lines[:builds[0]] if builds else lines
            for line in head:
                self.run(*line)
            for i in builds:
                if not self.run(*lines[i]):
                    continue  # nothing was built to run
                for line in lines[i + 1:]:
                    if first_word(line[2]) not in BUILDERS:
                        self.run(*line)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--bundle")
    p.add_argument("--target", choices=sorted(TRIPLET))
    p.add_argument("--wine")
    p.add_argument("--fpc-cross")
    p.add_argument("--checkout", action="store_true")
    p.add_argument("texts", nargs="+")
    a = p.parse_args()
    if a.checkout:
        for text in a.texts:
            for _, folder, sign, command in commands(text):
                if sign == "$" and folder == "kwrsadll":
                    print(command)
        return 0
    runner = Runner(a)
    try:
        for text in a.texts:
            runner.text(os.path.join(a.bundle, text))
    finally:
        shutil.rmtree(runner.scratch, ignore_errors=True)  # the run's own folder, made per run
    return 1 if runner.failed else 0


if __name__ == "__main__":
    sys.exit(main())
