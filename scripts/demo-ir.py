#!/usr/bin/env python3
"""Writes a made-up cabinet impulse response (a 16-bit mono WAV at 48 kHz)
for the editor's pictures: a chain of textbook biquads shaped like a closed
back 4x12 (a low resonance, a dip in the low mids, a presence rise, a steep
roll-off above 5 kHz). Nobody's recording: the project ships no impulse
response made by others. Usage: demo-ir.py OUT.wav"""
import math
import struct
import sys
import wave

RATE = 48000
N = 8192


def biquad(kind, f, q, gain_db=0.0):
    a = 10 ** (gain_db / 40)
    w = 2 * math.pi * f / RATE
    al = math.sin(w) / (2 * q)
    c = math.cos(w)
    if kind == "hp":
        b = [(1 + c) / 2, -(1 + c), (1 + c) / 2]
        d = [1 + al, -2 * c, 1 - al]
    elif kind == "lp":
        b = [(1 - c) / 2, 1 - c, (1 - c) / 2]
        d = [1 + al, -2 * c, 1 - al]
    else:  # peaking
        b = [1 + al * a, -2 * c, 1 - al * a]
        d = [1 + al / a, -2 * c, 1 - al / a]
    return [x / d[0] for x in b], [x / d[0] for x in d]


def run(sections, x):
    for b, a in sections:
        y, x1, x2, y1, y2 = [], 0.0, 0.0, 0.0, 0.0
        for v in x:
            o = b[0] * v + b[1] * x1 + b[2] * x2 - a[1] * y1 - a[2] * y2
            x2, x1, y2, y1 = x1, v, y1, o
            y.append(o)
        x = y
    return x


sections = [
    biquad("hp", 75, 1.1),
    biquad("peak", 110, 1.4, 4.0),
    biquad("peak", 550, 0.9, -4.0),
    biquad("peak", 2600, 1.2, 5.0),
    biquad("lp", 5200, 0.7),
    biquad("lp", 5200, 1.3),
]
h = run(sections, [1.0] + [0.0] * (N - 1))
peak = max(abs(v) for v in h)
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(RATE)
    w.writeframes(b"".join(struct.pack("<h", round(32000 * v / peak)) for v in h))
