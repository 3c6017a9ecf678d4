#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""bench/write_performance.py's tables of the 32-bit DLL per kernel, and its sentence on whether
that DLL costs at most twice the 64-bit DLL without AVX-512, from fixed results written as a run
under Wine writes them (CRLF lines), in a folder of its own:
    test_write_performance.py SOURCE_DIR"""
import subprocess
import sys
import tempfile
from pathlib import Path

source = Path(sys.argv[1])
script = source / "bench" / "write_performance.py"
TEMPLATE = "{{openssl_path}}\n\n{{vector_exp}}\n\n{{vector_ratios}}\n\n{{vector_goal}}\n"
KEYS = [(e, b) for e in ("KWRSAEncode", "KWRSAEncode_NoPadding") for b in (1024, 2048, 4096)]
WIDE = {1024: 100.0, 2048: 300.0, 4096: 2000.0}     # the 64-bit DLL with AVX-512 IFMA
NARROW = {1024: 100.0, 2048: 600.0, 4096: 4000.0}   # without AVX-512
IFMA_PROBE = {"cpu_avx512ifma": 1, "cpu_avxifma": 0, "cpu_mulx_adx": 1,
              "openssl_avx512ifma": 1, "openssl_avxifma": 0, "openssl_mulx_adx": 1}
MASKED_PROBE = dict(IFMA_PROBE, openssl_avx512ifma=0)


def host(costs, decode=1.0):
    """bench_host's output for the encoders at these costs, and a decoder's row at DECODE, which
    the goal does not take."""
    out = ["export                  bits   library us     limit us     floor us  library/limit  "
           "library/floor"]
    for (e, b) in KEYS:
        c = costs[(e, b)]
        out.append(f"{e:<22} {b:5d} {c:12.1f} {c:12.1f} {c:12.1f} {1:14.3f} {1:14.3f}")
    out.append(f"{'KWRSADecode':<22} {2048:5d} {decode:12.1f} {decode:12.1f} {decode:12.1f} "
               f"{1:14.3f} {1:14.3f}")
    return "\r\n".join(out) + "\r\n"


def times(per_bits):
    """Costs of both encoders at each size."""
    return {(e, b): per_bits[b] for e, b in KEYS}


def narrow_times(ratio, **at):
    """The 32-bit DLL at RATIO times the 64-bit DLL without AVX-512, with some set apart as
    ratios too."""
    costs = {(e, b): NARROW[b] * ratio for e, b in KEYS}
    for k, r in at.items():
        e, b = k.rsplit("_", 1)
        costs[(e, int(b))] = NARROW[int(b)] * r
    return costs


def goal_hosts(costs):
    """bench_host's output with "encoders": the two encoders at 2048 and 4096 bits."""
    return "".join(l + "\r\n" for l in host(costs).split("\r\n")
                   if l.startswith("export") or (l.startswith("KWRSAEncode") and " 1024 " not in l))


def write(folder, sse2, avx2, kernel_default="OFF", skip=(), masked=MASKED_PROBE, goal=None):
    files = {
        "machine": "cpu_features=sse2 avx2 avx512f avx512ifma\r\n"
                   f"win32_avx2_kernel={kernel_default}\r\n",
        "host_win32_openssl_exp": host(narrow_times(9.0)),
        "host_win32_sse2": host(sse2, decode=9000.0),
        "host_win32_avx2": host(avx2, decode=9000.0),
        "host_win64": host(times(WIDE)),
        "host_win64_no_avx512": host(times(NARROW)),
        "openssl_path_win64": "".join(f"{k} {v}\r\n" for k, v in IFMA_PROBE.items()),
        "openssl_path_win64_no_avx512": "".join(f"{k} {v}\r\n" for k, v in masked.items()),
    }
    for name, rounds in (goal or {}).items():
        for r, costs in enumerate(rounds, 1):
            files[f"goal_{name}_{r}"] = goal_hosts(costs)
    for name, text in files.items():
        if name not in skip:
            (folder / name).write_bytes(text.encode())


def render(**results):
    with tempfile.TemporaryDirectory(prefix="kwrsa-performance-") as tmp:
        folder = Path(tmp)
        (folder / "results").mkdir()
        write(folder / "results", **results)
        (folder / "template").write_text(TEMPLATE)
        subprocess.run([sys.executable, str(script), str(folder / "results"),
                        str(folder / "template"), str(folder / "out.md")], check=True, timeout=60)
        return (folder / "out.md").read_text()


# (what, results, sentences the document must have, sentences it must not)
CASES = [
    ("the AVX2 kernel at the limit, 2.00 times, at 4096 bits; the SSE2 one just above it",
     dict(sse2=narrow_times(1.5, KWRSAEncode_2048=2.01),
          avx2=narrow_times(1.5, KWRSAEncode_4096=2.0)),
     ["at most 2.00 times the 64-bit DLL without AVX-512 with its AVX2 kernel",
      "at most 2.01 times with its SSE2 kernel",
      "the goal of at most 2 times holds with the AVX2 kernel alone."], []),
    ("the worst of both encoders: the raw one's",
     dict(sse2=narrow_times(1.2, KWRSAEncode_NoPadding_2048=1.9),
          avx2=narrow_times(1.1, KWRSAEncode_NoPadding_4096=2.5)),
     ["at most 2.50 times the 64-bit DLL without AVX-512 with its AVX2 kernel",
      "at most 1.90 times with its SSE2 kernel",
      "holds with the SSE2 kernel alone."], []),
    ("1024 bits is not in the goal, and the 64-bit DLL with IFMA is not its measure",
     dict(sse2=narrow_times(1.8, KWRSAEncode_1024=9.0),
          avx2=narrow_times(1.5, KWRSAEncode_1024=9.0)),
     ["at most 1.50 times the 64-bit DLL without AVX-512 with its AVX2 kernel",
      "at most 1.80 times with its SSE2 kernel", "holds with both kernels.",
      # 1.8 times the 64-bit DLL without AVX-512 at 2048 bits is 3.6 times the one with IFMA.
      "| KWRSAEncode | 2048 | 5.00 | 6.00 | 1.80 | 1.50 | 3.60 | 3.00 | 2.00 |",
      "| KWRSAEncode | 2048 | 5 400.0 | 1 080.0 | 900.0 | 300.0 | 600.0 |"], []),
    ("neither kernel, and the default build's AVX2 kernel",
     dict(sse2=narrow_times(3.0), avx2=narrow_times(2.5), kernel_default="ON"),
     ["does not hold with either kernel.",
      "takes its AVX2 kernel where the CPU has AVX2, its SSE2 one elsewhere."], ["holds with"]),
    ("the columns named by what each 64-bit OpenSSL took",
     dict(sse2=narrow_times(1.0), avx2=narrow_times(1.0)),
     ["| 64-bit (AVX-512 IFMA) | 64-bit without AVX-512 (mulx/adx) |",
      "| AVX-512 F, DQ, VL and IFMA: RSAZ's IFMA code (1024- and 2048-bit halves) | yes | taken | "
      "not taken |"], []),
    # The machine slows down and speeds up from round to round; each round's ratio is taken
    # within it, and the rounds' median decides, not the tables' (2.2 and 3.5 times).
    ("the rounds in turn decide: each its own ratio, their median",
     dict(sse2=narrow_times(3.5), avx2=narrow_times(2.2),
          goal={"win64_no_avx512": [times(NARROW), narrow_times(1.1), narrow_times(0.9)],
                "win32_avx2": [narrow_times(1.9), narrow_times(1.9 * 1.1), narrow_times(2.5 * 0.9)],
                "win32_sse2": [narrow_times(3.0), narrow_times(3.0 * 1.1), narrow_times(3.0 * 0.9)]}),
     ["with the DLLs measured in turn, one process each, 3 rounds",
      "at most 1.90 times the 64-bit DLL without AVX-512 with its AVX2 kernel",
      "at most 3.00 times with its SSE2 kernel", "holds with the AVX2 kernel alone."],
     ["by the tables above"]),
    ("rounds that one DLL lacks are not taken; without rounds, the tables",
     dict(sse2=narrow_times(1.5), avx2=narrow_times(2.5),
          goal={"win64_no_avx512": [times(NARROW), times(NARROW)],
                "win32_avx2": [narrow_times(1.8), narrow_times(1.8), narrow_times(9.0)],
                "win32_sse2": [narrow_times(1.7), narrow_times(1.7)]}),
     ["2 rounds", "at most 1.80 times", "at most 1.70 times", "holds with both kernels."], []),
    ("no rounds: the tables above",
     dict(sse2=narrow_times(1.5), avx2=narrow_times(2.5)),
     ["by the tables above, at 2048 and 4096 bits", "at most 2.50 times"], ["rounds"]),
    ("a variant not measured: no sentence on the goal",
     dict(sse2=narrow_times(1.0), avx2=narrow_times(1.0), skip=("host_win32_avx2",)),
     ["*(Not measured in this run: the 32-bit DLL's variants or the 64-bit DLL without AVX-512.)*"],
     ["the goal of"]),
]

failed = 0
for what, results, present, missing in CASES:
    text = render(**results)
    bad = [f"lacks: {s}" for s in present if s not in text]
    bad += [f"has: {s}" for s in missing if s in text]
    if bad:
        failed += 1
        print(f"FAIL {what}:\n  " + "\n  ".join(bad) + "\n--- written:\n" + text)
    else:
        print(f"ok   {what}")
sys.exit(1 if failed else 0)
