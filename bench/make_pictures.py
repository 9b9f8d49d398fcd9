#!/usr/bin/env python3
"""Writes COUNT deterministic 24-bit BMP pictures of WIDTH x HEIGHT into FOLDER, named
PREFIX-000.bmp and on. Usage: make_pictures.py FOLDER PREFIX WIDTH HEIGHT COUNT"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from bmp_builder import bmp_file, padded, stride  # noqa: E402


def picture(width, height, seed):
    # One long run of pattern bytes; each row is a window into it, so rows differ.
    run = bytes((i * 7 + seed * 13 + (i >> 8)) & 255 for i in range(stride(width) + 4096))
    rows = b"".join(padded(run[(y * 5) % 4096:(y * 5) % 4096 + 3 * width], width)
                    for y in range(height))
    return bmp_file(width, height, rows)


def main():
    folder, prefix = sys.argv[1], sys.argv[2]
    width, height, count = (int(a) for a in sys.argv[3:6])
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        with open(os.path.join(folder, "%s-%03d.bmp" % (prefix, i)), "wb") as f:
            f.write(picture(width, height, i))


if __name__ == "__main__":
    main()
