#!/usr/bin/env python3
"""Exits 0 when two pictures decode (with Pillow) to the same size and RGB pixels.
Usage: same_pixels.py A B"""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as a, Image.open(sys.argv[2]) as b:
    same = a.size == b.size and a.convert("RGB").tobytes() == b.convert("RGB").tobytes()
if not same:
    print("pixels differ: %s %s" % (sys.argv[1], sys.argv[2]), file=sys.stderr)
sys.exit(0 if same else 1)
