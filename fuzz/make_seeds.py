#!/usr/bin/env python3
"""Writes the fuzzer's seed inputs into fuzz/seeds: a rectangle (four little-endian
u32: X, Y, XS, YS) followed by a small BMP file, valid or damaged."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def bmp(w, h, bpp=24, comp=0, info=40, gap=0, top_down=False):
    stride = (3 * w + 3) // 4 * 4
    rows = b"".join(
        bytes((x * 7 + y) & 255 for x in range(3 * w)) + b"\xee" * (stride - 3 * w)
        for y in range(h))
    offset = 14 + info + gap
    head = b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset)
    info_bytes = struct.pack("<IiiHHIIiiII", info, w, -h if top_down else h, 1, bpp, comp,
                             len(rows), 2835, 2835, 0, 0)
    return head + info_bytes + b"\xab" * (info - 40 + gap) + rows


def rect(x, y, xs, ys):
    return struct.pack("<IIII", x, y, xs, ys)


SEEDS = {
    "plain": rect(2, 1, 5, 3) + bmp(13, 7),
    "whole": rect(0, 0, 13, 7) + bmp(13, 7),
    "v5-header": rect(1, 1, 4, 4) + bmp(9, 6, info=124),
    "colour-table": rect(0, 2, 3, 2) + bmp(5, 5, gap=64),
    "truncated": rect(0, 0, 13, 7) + bmp(13, 7)[:200],
    "8-bit": rect(0, 0, 1, 1) + bmp(8, 8, bpp=8),
    "rle": rect(0, 0, 1, 1) + bmp(8, 8, comp=1),
    "top-down": rect(0, 0, 2, 2) + bmp(4, 4, top_down=True),
    "huge-claim": rect(0, 0, 1, 1) + bmp(1, 1)[:18] + struct.pack("<ii", 0x7fffffff,
                                                                  0x7fffffff) + bmp(1, 1)[26:],
    "large-values": rect(0x80000000 | 0x7ffffff0, 0, 0x80000000 | 0x7fffffff, 1) + bmp(3, 3),
    "header-only": rect(0, 0, 0, 0) + bmp(2, 2)[:54],
    "one-pixel": rect(0, 0, 1, 1) + bmp(1, 1),
    # Sized for the fuzz build's tiny buffers: rows wider than a read, rows far apart,
    # and many short rows a read.
    "wide-rows": rect(2, 0, 30, 3) + bmp(40, 3),
    "rows-apart": rect(1, 1, 2, 4) + bmp(30, 6),
    "rows-together": rect(0, 0, 4, 20) + bmp(4, 20),
}

if __name__ == "__main__":
    folder = os.path.join(HERE, "seeds")
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
