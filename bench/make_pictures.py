#!/usr/bin/env python3
"""Writes COUNT deterministic 24-bit BMP pictures of WIDTH x HEIGHT into FOLDER, named
PREFIX-000.bmp and on. Usage: make_pictures.py FOLDER PREFIX WIDTH HEIGHT COUNT"""
import os
import struct
import sys


def picture(width, height, seed):
    stride = (3 * width + 3) // 4 * 4
    # One long run of pattern bytes; each row is a window into it, so rows differ.
    run = bytes((i * 7 + seed * 13 + (i >> 8)) & 255 for i in range(stride + 4096))
    pad = b"\0" * (stride - 3 * width)
    rows = b"".join(run[(y * 5) % 4096:(y * 5) % 4096 + 3 * width] + pad for y in range(height))
    head = b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return head + info + rows


def main():
    folder, prefix = sys.argv[1], sys.argv[2]
    width, height, count = (int(a) for a in sys.argv[3:6])
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        with open(os.path.join(folder, "%s-%03d.bmp" % (prefix, i)), "wb") as f:
            f.write(picture(width, height, i))


if __name__ == "__main__":
    main()
