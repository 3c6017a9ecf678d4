#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes hard_inversions.inc: pairs (f odd, g) of 64, 256 and 2048 bits that need many more
divsteps than most, found by a search from a fixed seed (random bit flips, a flip kept when it
does not lower the count), for the inversion's tests:
    python3 hard_inversions.py > hard_inversions.inc"""
import random


def divsteps(f, g):
    delta, n = 1, 0
    while g:
        if delta > 0 and g & 1:
            delta, f, g = 1 - delta, g, (g - f) >> 1
        elif g & 1:
            delta, g = delta + 1, (g + f) >> 1
        else:
            delta, g = delta + 1, g >> 1
        n += 1
    return n


def hardest(bits, tries, rng):
    best = (0, 0, 0)
    for _ in range(4):
        f = rng.getrandbits(bits) | 1 | (1 << (bits - 1))
        g = rng.getrandbits(bits)
        steps = divsteps(f, g)
        for _ in range(tries // 4):
            nf, ng = f, g
            for _ in range(rng.randint(1, 3)):
                if rng.random() < 0.5:
                    nf ^= 1 << rng.randrange(1, bits - 1)
                else:
                    ng ^= 1 << rng.randrange(bits)
            s = divsteps(nf, ng)
            if s >= steps:
                f, g, steps = nf, ng, s
        if steps > best[0]:
            best = (steps, f, g)
    return best


rng = random.Random(20261224)
print("// Written by hard_inversions.py: bits, divsteps, f and g in hex. Do not edit.")
for bits, tries in ((64, 200000), (256, 40000), (2048, 4000)):
    steps, f, g = hardest(bits, tries, rng)
    width = bits // 4
    print(f'{{{bits}, {steps}, "{f:0{width}x}", "{g:0{width}x}"}},')
