#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""A Pascal host keeps to what Delphi (7 and later) and Free Pascal share: outside a
{$IFDEF FPC} branch (or the {$ELSE} of an {$IFNDEF FPC}) it uses no identifier that only Free
Pascal's System and SysUtils units declare. Free Pascal compiles such a name whether FPC is
defined or not, so the build with FPC undefined cannot tell; this check does.

    check_pascal_shared.py FILE.pas...
"""
import re
import sys

# Free Pascal's own, which Delphi's units lack (Delphi: NativeInt from 2009, sLineBreak, ...).
FPC_ONLY = {
    "ptrint", "ptruint", "sizeint", "sizeuint", "valsint", "valuint", "codepointer",
    "codeptrint", "codeptruint", "sptr", "get_frame", "get_caller_addr", "get_caller_frame",
    "lineending", "directoryseparator", "allowdirectoryseparators", "filenamecasesensitive",
}
TOKEN = re.compile(r"\{\$(?P<directive>[^}]*)\}|\{[^}]*\}|\(\*.*?\*\)|//[^\n]*|'(?:[^']|'')*'"
                   r"|(?P<word>[A-Za-z_][A-Za-z0-9_]*)", re.S)


def problems(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    found = []
    # One entry per open conditional: whether its current branch is Free Pascal's alone.
    stack = []
    for m in TOKEN.finditer(text):
        if m.group("directive") is not None:
            words = m.group("directive").split()
            name = words[0].upper() if words else ""
            arg = words[1].upper() if len(words) > 1 else ""
            if name in ("IFDEF", "IFNDEF", "IF", "IFOPT"):
                stack.append([name == "IFDEF" and arg == "FPC", name == "IFNDEF" and arg == "FPC"])
            elif name == "ELSE" and stack:
                stack[-1][0], stack[-1][1] = stack[-1][1], stack[-1][0]
            elif name in ("ENDIF", "IFEND") and stack:
                stack.pop()
        elif m.group("word") and m.group("word").lower() in FPC_ONLY:
            if not any(fpc for fpc, _ in stack):
                line = text.count("\n", 0, m.start()) + 1
                found.append(f"{path}:{line}: {m.group('word')} is Free Pascal's own")
    return found


def main(paths):
    found = [p for path in paths for p in problems(path)]
    print("\n".join(found) if found else
          f"no identifier of Free Pascal's own outside {{$IFDEF FPC}}: {', '.join(paths)}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
