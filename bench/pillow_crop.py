#!/usr/bin/env python3
"""The Pillow way: one process crops every file. Usage: pillow_crop.py OUT X Y XS YS FILE..."""
import os
import sys

from PIL import Image

out = sys.argv[1]
x, y, xs, ys = (int(a) for a in sys.argv[2:6])
for name in sys.argv[6:]:
    with Image.open(name) as picture:
        picture.crop((x, y, x + xs, y + ys)).save(os.path.join(out, os.path.basename(name)),
                                                 "BMP")
