# SPDX-License-Identifier: Apache-2.0
"""Prints a command block of a document as it stands, so that a test runs the commands from the
text itself:

    doc_blocks.py FILE HEADING N

The N-th block (from 1) of commands, indented by four spaces, in the section under the heading
HEADING (its words, without the #s), without the indent. Exits 1 when there is no such block.
"""
import re
import sys


def blocks(text, heading):
    lines = text.splitlines()
    start = next((i for i, line in enumerate(lines)
                  if re.fullmatch(r"#+ " + re.escape(heading), line)), None)
    if start is None:
        return []
    level = len(lines[start]) - len(lines[start].lstrip("#"))
    found, block = [], []
    for line in lines[start + 1:]:
        heading_match = re.match(r"(#+) ", line)
        if heading_match and len(heading_match.group(1)) <= level:
            break
        if line.startswith("    "):
            block.append(line[4:])
        elif block and line.strip() == "":
            block.append("")
        else:
            if block:
                found.append("\n".join(block).rstrip("\n") + "\n")
            block = []
    if block:
        found.append("\n".join(block).rstrip("\n") + "\n")
    return found


def main(argv):
    path, heading, n = argv[1], argv[2], int(argv[3])
    with open(path, encoding="utf-8") as f:
        found = blocks(f.read(), heading)
    if not 1 <= n <= len(found):
        print(f"{path} has no block {n} under the heading {heading!r}", file=sys.stderr)
        return 1
    sys.stdout.write(found[n - 1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
