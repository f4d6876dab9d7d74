#!/usr/bin/env python3
"""Writes the colour hook test's reference table from Python's colorsys.

First 32768 lines "h s v": colorsys.rgb_to_hsv of every 5-bit colour (each
component over 31), red slowest, then blue fastest. Then lines
"h s v r g b": colorsys.hsv_to_rgb over a grid of 60 hues, 4 saturations and
5 values, each component times 31.
"""
import colorsys
import sys

with open(sys.argv[1], "w", encoding="ascii") as out:
    for r in range(32):
        for g in range(32):
            for b in range(32):
                h, s, v = colorsys.rgb_to_hsv(r / 31, g / 31, b / 31)
                out.write(f"{h!r} {s!r} {v!r}\n")
    for k in range(60):
        h = (k + 0.37) / 60
        for s in (0.0, 0.3, 0.65, 1.0):
            for v in (0.0, 0.12, 0.45, 0.9, 1.0):
                r, g, b = colorsys.hsv_to_rgb(h, s, v)
                out.write(f"{h!r} {s!r} {v!r} {31 * r!r} {31 * g!r} {31 * b!r}\n")
