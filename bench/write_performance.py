#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes docs/performance.md from one run of bench/run.sh: the template's text, with each
{{name}} replaced by the table or figure of that name, made from the run's outputs.
    write_performance.py RESULTS_DIR TEMPLATE OUTPUT
A table whose benchmark did not run (the Windows ones without the DLLs, the instruction counts
in a brief run) says so in place of its rows."""
import re
import statistics
import sys
from pathlib import Path

results, template, output = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])
TARGETS = ("native", "win32", "win64")
NAMES = {"native": "native", "win32": "32-bit DLL", "win64": "64-bit DLL"}


def lines(name):
    path = results / name
    if not path.exists():
        return None
    return [l.rstrip("\r\n") for l in path.read_text(encoding="utf-8", errors="replace").splitlines()]


def rows(name, first=None, last=None):
    """The whitespace-separated rows after the header line of a table (the first line that
    starts with a letter), or of the part between the lines that start with first and last."""
    text = lines(name)
    if text is None:
        return None
    if first is not None:
        start = next((i for i, l in enumerate(text) if l.startswith(first)), None)
        if start is None:
            return None
        text = text[start + 1:]
    if last is not None:
        end = next((i for i, l in enumerate(text) if l.startswith(last)), len(text))
        text = text[:end]
    out, header = [], False
    for l in text:
        if not l.strip():
            if header and out:
                break
            continue
        if not header:
            header = True
            continue
        out.append(l.split())
    return out


def machine():
    facts = {}
    for l in lines("machine") or []:
        if "=" in l:
            k, v = l.split("=", 1)
            facts[k] = v
    return facts


def fmt(x, digits=1):
    return f"{float(x):,.{digits}f}".replace(",", " ")


def ratio(a, b, digits=3):
    return f"{float(a) / float(b):.{digits}f}"


def table(header, body):
    out = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    out += ["| " + " | ".join(r) + " |" for r in body]
    return "\n".join(out)


def absent(what):
    return f"*(Not measured in this run: {what}.)*"


def per_call():
    r = rows("transforms", "Per call", "Throughput")
    if not r:
        return absent("bench_transforms")
    body = [[t, b, fmt(lib), fmt(lim), fmt(flo), fmt(gen), ll, lf, gl]
            for t, b, lib, lim, flo, gen, ll, lf, gl in r]
    return table(["Export", "Key", "Library", "Limit", "Floor", "Generic", "Library / limit",
                  "Library / floor", "Generic / library"], body)


def host_rows():
    """{target: {(export, bits): (library, limit, floor)}} of bench_host."""
    out = {}
    for t in TARGETS:
        r = rows("host_" + t)
        if r:
            out[t] = {(e, b): (float(lib), float(lim), float(flo)) for e, b, lib, lim, flo, *_ in r}
    return out


def beside_limit():
    h = host_rows()
    if not h:
        return absent("bench_host")
    targets = [t for t in TARGETS if t in h]
    header = ["Export", "Key"]
    for t in targets:
        header += [NAMES[t], "limit", "library / limit"]
    body = []
    for key in h[targets[0]]:
        row = list(key)
        for t in targets:
            lib, lim, _ = h[t].get(key, (0, 0, 0))
            row += [fmt(lib), fmt(lim), ratio(lib, lim) if lim else "-"]
        body.append(row)
    return table(header, body)


def beside_floor():
    h = host_rows()
    if not h:
        return absent("bench_host")
    targets = [t for t in TARGETS if t in h]
    body = []
    for key in h[targets[0]]:
        row = list(key)
        for t in targets:
            lib, _, flo = h[t].get(key, (0, 0, 0))
            row += [fmt(flo), ratio(lib, flo) if flo else "-"]
        body.append(row)
    header = ["Export", "Key"]
    for t in targets:
        header += [NAMES[t] + " floor", "library / floor"]
    return table(header, body)


def limit_summary():
    h = host_rows()
    parts = []
    for t in TARGETS:
        if t in h and ("KWRSAEncode", "2048") in h[t]:
            lib, lim, _ = h[t][("KWRSAEncode", "2048")]
            parts.append(f"{ratio(lib, lim, 2)} times the limit {'natively' if t == 'native' else 'in the ' + NAMES[t]}")
    if not parts:
        return absent("bench_host")
    return "In this run a 2048-bit `KWRSAEncode` costs " + ", ".join(parts) + "."


def probe(name):
    """{fact: 0 or 1} of a bench_openssl_path run."""
    facts = {}
    for l in lines(name) or []:
        k, _, v = l.partition(" ")
        if v.strip() in ("0", "1"):
            facts[k] = v.strip() == "1"
    return facts


def wide_path(facts):
    """The 64-bit OpenSSL's exponentiation for RSA's CRT halves, by a bench_openssl_path run."""
    if facts.get("openssl_avx512ifma"):
        return "AVX-512 IFMA"
    if facts.get("openssl_avxifma"):
        return "AVX-IFMA"
    if facts.get("openssl_mulx_adx"):
        return "mulx/adx"
    return "OpenSSL's path unknown" if not facts else "plain x86-64"


# The DLLs of the exponentiation's tables: (results name, column name).
def vector_dlls():
    wide = wide_path(probe("openssl_path_win64"))
    narrow = wide_path(probe("openssl_path_win64_no_avx512"))
    return [("host_win32_openssl_exp", "32-bit, OpenSSL's exponentiation"),
            ("host_win32_sse2", "32-bit, SSE2 kernel"),
            ("host_win32_avx2", "32-bit, AVX2 kernel"),
            ("host_win64", f"64-bit ({wide})"),
            ("host_win64_no_avx512", f"64-bit without AVX-512 ({narrow})")]


def vector_costs():
    """{results name: {(export, bits): library us}} of the encoders, or None if a DLL is missing."""
    out = {}
    for name, _ in vector_dlls():
        r = rows(name)
        if not r:
            return None
        out[name] = {(e, b): float(lib) for e, b, lib, *_ in r if e.startswith("KWRSAEncode")}
    return out


def vector_exp():
    """The encoders' cost in the 32-bit DLL by OpenSSL's exponentiation and by each kernel of the
    library's, beside the 64-bit DLL as it is and without AVX-512."""
    c = vector_costs()
    if c is None:
        return absent("the 32-bit DLL's variants or the 64-bit DLL without AVX-512")
    dlls = vector_dlls()
    keys = [k for k in c[dlls[0][0]] if all(k in c[n] for n, _ in dlls)]
    body = [list(k) + [fmt(c[n][k]) for n, _ in dlls] for k in keys]
    return table(["Export", "Key"] + [title for _, title in dlls], body)


def vector_ratios():
    c = vector_costs()
    if c is None:
        return absent("the 32-bit DLL's variants or the 64-bit DLL without AVX-512")
    before, sse2, avx2, wide, narrow = (c[n] for n, _ in vector_dlls())
    wide_name = wide_path(probe("openssl_path_win64"))
    keys = [k for k in before if all(k in d for d in (sse2, avx2, wide, narrow))]
    body = [list(k) + [ratio(before[k], sse2[k], 2), ratio(before[k], avx2[k], 2),
                       ratio(sse2[k], narrow[k], 2), ratio(avx2[k], narrow[k], 2),
                       ratio(sse2[k], wide[k], 2), ratio(avx2[k], wide[k], 2),
                       ratio(narrow[k], wide[k], 2)] for k in keys]
    return table(["Export", "Key", "OpenSSL's / SSE2", "OpenSSL's / AVX2",
                  "SSE2 / 64-bit without AVX-512", "AVX2 / 64-bit without AVX-512",
                  f"SSE2 / 64-bit ({wide_name})", f"AVX2 / 64-bit ({wide_name})",
                  f"64-bit without AVX-512 / 64-bit ({wide_name})"], body)


# What the 32-bit DLL is held to: at most this many times the 64-bit DLL's cost on a CPU without
# AVX-512, at 2048 and 4096 bits.
GOAL = 2.0


def goal_rounds():
    """{name: [{(export, bits): library us} for each round]} of the rounds that measured the
    32-bit DLL with each kernel and the 64-bit DLL without AVX-512 in turn, as many rounds as all
    three have; None where a DLL has none."""
    out = {}
    for name in ("win32_avx2", "win32_sse2", "win64_no_avx512"):
        rounds = []
        while True:
            r = rows(f"goal_{name}_{len(rounds) + 1}")
            if not r:
                break
            rounds.append({(e, b): float(lib) for e, b, lib, *_ in r
                           if e.startswith("KWRSAEncode")})
        if not rounds:
            return None
        out[name] = rounds
    n = min(len(v) for v in out.values())
    return {k: v[:n] for k, v in out.items()}


def vector_goal():
    """Whether the 32-bit DLL costs at most GOAL times the 64-bit DLL without AVX-512 at 2048
    and 4096 bits, both encoders, with each kernel: by the rounds that measured the DLLs in turn
    (for each encoder and size, the median of the rounds' ratios), or where the run has none, by
    the tables above."""
    c = vector_costs()
    if c is None:
        return absent("the 32-bit DLL's variants or the 64-bit DLL without AVX-512")
    rounds = goal_rounds()
    worst = {}
    for name, kernel in (("win32_avx2", "AVX2"), ("win32_sse2", "SSE2")):
        if rounds is not None:
            narrow = rounds["win64_no_avx512"]
            keys = [k for k in narrow[0] if k[1] in ("2048", "4096")
                    and all(k in r for r in rounds[name] + narrow)]
            got = [statistics.median(a[k] / b[k] for a, b in zip(rounds[name], narrow))
                   for k in keys]
        else:
            narrow = c["host_win64_no_avx512"]
            got = [v / narrow[k] for k, v in c["host_" + name].items()
                   if k[1] in ("2048", "4096") and k in narrow]
        if not got:
            return absent("the encoders at 2048 and 4096 bits")
        worst[kernel] = max(got)
    held = [k for k, w in worst.items() if w <= GOAL]
    verdict = {2: "holds with both kernels", 0: "does not hold with either kernel"}.get(
        len(held), f"holds with the {held[0]} kernel alone" if held else "")
    count = len(rounds["win64_no_avx512"]) if rounds is not None else 0
    how = (f"with the DLLs measured in turn, one process each, {count} "
           f"{'round' if count == 1 else 'rounds'} (for each encoder and size the median of the "
           "rounds' ratios), " if rounds is not None else "by the tables above, ")
    text = (f"In this run, {how}at 2048 and 4096 bits (both encoders), the 32-bit DLL costs at "
            f"most {worst['AVX2']:.2f} times the 64-bit DLL without AVX-512 with its AVX2 kernel, "
            f"and at most {worst['SSE2']:.2f} times with its SSE2 kernel: the goal of at most "
            f"{GOAL:g} times {verdict}.")
    default = machine().get("win32_avx2_kernel", "")
    if default:
        on = default.upper() in ("ON", "TRUE", "1", "YES", "Y")
        text += (" The 32-bit DLL of the other tables (the `win32` preset's build) takes its "
                 + ("AVX2 kernel where the CPU has AVX2, its SSE2 one elsewhere." if on
                    else "SSE2 kernel: its AVX2 one is not in its calls."))
    return text


def openssl_path():
    """What bench_openssl_path saw: the CPU's features and the 64-bit OpenSSL's decisions, as
    the DLL is and as its variant without AVX-512 is."""
    wide, narrow = probe("openssl_path_win64"), probe("openssl_path_win64_no_avx512")
    if not wide or not narrow:
        return absent("bench_openssl_path, which needs the 64-bit DLL's OpenSSL")
    yes = lambda f, k: "yes" if f.get(k) else "no"
    used = lambda f, k: "taken" if f.get(k) else "not taken"
    body = [["AVX-512 F, DQ, VL and IFMA: RSAZ's IFMA code (1024- and 2048-bit halves)",
             yes(wide, "cpu_avx512ifma"), used(wide, "openssl_avx512ifma"),
             used(narrow, "openssl_avx512ifma")],
            ["AVX-IFMA: RSAZ's 256-bit IFMA code", yes(wide, "cpu_avxifma"),
             used(wide, "openssl_avxifma"), used(narrow, "openssl_avxifma")],
            ["BMI1, BMI2 and ADX: mulx/adx `bn_mul_mont`, `bn_power5`",
             yes(wide, "cpu_mulx_adx"), used(wide, "openssl_mulx_adx"),
             used(narrow, "openssl_mulx_adx")]]
    return table(["Feature: OpenSSL's code", "The CPU", "64-bit DLL", "64-bit without AVX-512"],
                 body)


def cpu_features():
    f = machine().get("cpu_features", "")
    if not f:
        return absent("the CPU's features")
    return f"The CPU of this run tells {', '.join(f'`{x}`' for x in f.split())}."


def inversion():
    got = {t: rows("inverse_" + t) for t in TARGETS}
    got = {t: r for t, r in got.items() if r}
    if not got:
        return absent("bench_inverse")
    targets = [t for t in TARGETS if t in got]
    header = ["Modulus"]
    for t in targets:
        header += [NAMES[t] + ", library", "OpenSSL", "OpenSSL / library"]
    body = []
    for i, first in enumerate(got[targets[0]]):
        row = [first[0] + " bits"]
        for t in targets:
            _, lib, ossl, _ = got[t][i]
            row += [fmt(lib), fmt(ossl), ratio(ossl, lib, 2)]
        body.append(row)
    return table(header, body)


def instructions():
    r = rows("instructions")
    if not r:
        return absent("the instruction counts, which only a full run takes")
    body = [[e, b, fmt(lib, 0), fmt(lim, 0), fmt(flo, 0), ratio(lib, lim), ratio(lib, flo)]
            for e, b, lib, lim, flo in r]
    return table(["Export", "Key", "Library", "Limit", "Floor", "Library / limit",
                  "Library / floor"], body)


def threads():
    r = rows("transforms", "Throughput")
    if not r:
        return absent("bench_transforms")
    body = [[t, n, fmt(lib, 0), g1, fmt(flo, 0), g2, rg] for t, n, lib, g1, flo, g2, rg in r]
    return table(["Export", "Threads", "Library", "Gain", "Floor", "Gain",
                  "Library gain / floor gain"], body)


def thread_control():
    got = {}
    for t in TARGETS:
        text = lines("threads_" + t)
        if not text:
            continue
        for l in text[1:]:
            m = re.match(r"^(.*\S)\s+(\d+)\s+([\d.]+)\s+([\d.]+)$", l)
            if m and m.group(2) == "8":
                got.setdefault(m.group(1), {})[t] = m.group(4)
    if not got:
        return absent("bench_threads")
    targets = [t for t in TARGETS if any(t in v for v in got.values())]
    body = [[name] + [v.get(t, "-") for t in targets] for name, v in got.items()]
    return table(["Calls per second, 8 threads over 1"] + [NAMES[t] for t in targets], body)


def memory():
    body = []
    runs = [("soak", "native, 1024-bit keys"), ("soak_threads", "native, a thread per round")]
    runs += [("soak_" + t, NAMES[t] + " under Wine, a thread per round") for t in ("win32", "win64")]
    for name, what in runs:
        text = lines(name)
        if not text:
            continue
        peaks = [re.search(r"after\s+(\d+) calls:\s+(\d+) KiB", l) for l in text]
        peaks = [m for m in peaks if m]
        growth = next((re.search(r"peak ([+-]\d+) KiB.*unexpected results: (\d+)", l)
                       for l in text if "growth" in l), None)
        head = next((l for l in text if l.startswith("soak:")), "")
        calls = re.search(r"(\d+) calls", head)
        if len(peaks) != 2 or growth is None:
            continue
        body.append([what, calls.group(1) if calls else "-", fmt(peaks[0].group(2), 0) + " KiB",
                     fmt(peaks[1].group(2), 0) + " KiB", growth.group(1) + " KiB", growth.group(2)])
    if not body:
        return absent("bench_soak")
    return table(["Run", "Calls of each export", "Peak after a tenth", "Peak after all",
                  "Growth", "Unexpected results"], body)


def release_cost():
    got = {t: rows("pair_" + t) for t in ("win32", "win64")}
    got = {t: r for t, r in got.items() if r}
    if not got:
        return absent("bench_pair, which needs the DLLs")
    targets = list(got)
    body = []
    for i, first in enumerate(got[targets[0]]):
        row = first[:2]
        for t in targets:
            e, b, lib, ref, _ = got[t][i]
            row += [fmt(lib), fmt(ref), ratio(lib, ref)]
        body.append(row)
    header = ["Export", "Key"]
    for t in targets:
        header += [NAMES[t], "reference", "DLL / reference"]
    return table(header, body)


def run_facts():
    f = machine()
    commit = f.get("commit", "unknown")
    said = f"`{commit[:12]}`" + (" with uncommitted changes" if f.get("uncommitted") == "yes" else "")
    dlls = ", ".join(f"{NAMES[t]} {f['openssl_' + t]}" for t in ("win32", "win64")
                     if f.get("openssl_" + t))
    out = [f"- Date: {f.get('date', 'unknown')}; commit {said}.",
           f"- Machine: {f.get('cores', '?')} cores of {f.get('cpu', 'an unknown processor')}; "
           f"{f.get('system', '')}; {f.get('compiler', '')}.",
           f"- OpenSSL natively: {f.get('openssl_native', 'unknown')}."]
    if dlls:
        out.append(f"- OpenSSL inside the DLLs (Debian's source package): {dlls}; "
                   f"{f.get('wine', 'Wine')}.")
    if f.get("brief") == "1":
        out.append("- A brief run (`bench/run.sh --brief`): each benchmark once, briefly; its "
                   "figures mean nothing.")
    return "\n".join(out)


fill = {
    "run": run_facts,
    "per_call": per_call,
    "beside_limit": beside_limit,
    "beside_floor": beside_floor,
    "limit_summary": limit_summary,
    "inversion": inversion,
    "vector_exp": vector_exp,
    "vector_ratios": vector_ratios,
    "vector_goal": vector_goal,
    "openssl_path": openssl_path,
    "cpu_features": cpu_features,
    "instructions": instructions,
    "threads": threads,
    "thread_control": thread_control,
    "memory": memory,
    "release_cost": release_cost,
}

text = template.read_text(encoding="utf-8")
unknown = set(re.findall(r"\{\{(\w+)\}\}", text)) - set(fill)
if unknown:
    sys.exit(f"{template}: no table named {', '.join(sorted(unknown))}")
text = re.sub(r"\{\{(\w+)\}\}", lambda m: fill[m.group(1)](), text)
output.parent.mkdir(parents=True, exist_ok=True)
output.write_text(text, encoding="utf-8")
