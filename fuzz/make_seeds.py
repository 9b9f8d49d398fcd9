#!/usr/bin/env python3
"""Writes the fuzzers' seed inputs into fuzz/seeds, a folder for each target:
crop/: a rectangle (four little-endian u32: X, Y, XS, YS), then a small BMP file, valid
or damaged; list/: four bytes for X, Y, XS and YS, then a list file (bytes, UTF-8 with a
mark, UTF-16); command_line/: arguments separated by NUL bytes."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
from bmp_builder import bmp_file, padded  # noqa: E402


def bmp(w, h, bpp=24, comp=0, info=40, gap=0, top_down=False):
    rows = b"".join(padded(bytes((x * 7 + y) & 255 for x in range(3 * w)), w, b"\xee")
                    for y in range(h))
    return bmp_file(w, h, rows, bits=bpp, compression=comp, info_size=info, gap=gap,
                    top_down=top_down)


def rect(x, y, xs, ys):
    return struct.pack("<IIII", x, y, xs, ys)


def stored(w, h, bits):
    """Rows of any depth, each padded to 4 bytes: a pattern with no symmetry."""
    stride = (bits * w + 31) // 32 * 4
    return bytes((i * 37 + (i >> 3)) & 255 for i in range(stride * h))


def core(w, h, bits, entries):
    """A picture with the 12-byte core header and a colour table of 3-byte entries."""
    offset = 14 + 12 + 3 * entries
    rows = stored(w, h, bits)
    return (b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) +
            struct.pack("<IHHHH", 12, w, h, 1, bits) +
            bytes((i * 11) & 255 for i in range(3 * entries)) + rows)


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
    # Every kind cropped as stored: palettes, bits that shift, bit fields, top-down rows,
    # the core header.
    "1-bit": rect(3, 1, 9, 2) + bmp_file(21, 4, stored(21, 4, 1), bits=1, gap=8),
    "4-bit-shifted": rect(1, 0, 5, 3) + bmp_file(9, 3, stored(9, 3, 4), bits=4, gap=64),
    "16-bit-fields": rect(1, 1, 3, 2) + bmp_file(5, 4, stored(5, 4, 16), bits=16,
                                                 compression=3, gap=12),
    "32-bit-top-down-v5": rect(0, 1, 2, 2) + bmp_file(3, 3, stored(3, 3, 32), bits=32,
                                                      info_size=124, top_down=True),
    "core-8-bit": rect(2, 2, 3, 3) + core(7, 5, 8, 256),
    "core-4-bit": rect(1, 0, 6, 2) + core(9, 3, 4, 16),
    # An OS/2 2.x header of 64 bytes, all else in its place: refused, as a header whose
    # fields past the 40 are not known.
    "os2-64-header": rect(1, 1, 3, 2) + bmp_file(5, 4, stored(5, 4, 8), bits=8,
                                                 info_size=64, gap=256 * 4),
}

def utf16(text):
    return b"\xff\xfe" + text.encode("utf-16-le")


# The list cases of the end-to-end tables, on the pictures the list fuzzer lays down
# (a.bmp 13 x 7, b.bmp 11 x 9, short.bmp cut short, 8bit.bmp).
RECT = bytes([2, 1, 5, 3])
LIST_SEEDS = {
    "two": RECT + b"a.bmp\nb.bmp\n",
    "comments": RECT + b"# pictures\n\n\r\n#a.bmp\nb.bmp\n",
    "crlf": RECT + b"a.bmp\r\n\r\nb.bmp\r\n",
    "no-last-lf": RECT + b"a.bmp\nb.bmp",
    "blank-and-hash": RECT + b" a#1.bmp\na.bmp\n",
    "nul-first": RECT + b"\0a.bmp\n",
    "missing": RECT + b"a.bmp\nmissing.bmp\nb.bmp\n",
    "short": RECT + b"a.bmp\nshort.bmp\n",
    "8-bit": RECT + b"8bit.bmp\n",
    "too-wide": bytes([10, 0, 5, 1]) + b"a.bmp\nb.bmp\n",
    "whole": bytes([0, 0, 13, 7]) + b"a.bmp\n",
    "header-only": bytes([0, 0, 0, 0]) + b"short.bmp\n",
    "long-comment": RECT + b"#" + b"c" * 3000 + b"\na.bmp\n",
    "long-line": RECT + b"n" * 3000 + b"\na.bmp\n",
    "name-1024": RECT + b"a.bmp\n" + b"f" * 1024 + b"\n",
    "percent": RECT + b"100%s%d.bmp\na.bmp\n",
    "utf8-mark": RECT + b"\xef\xbb\xbfa.bmp\r\nb.bmp\r\n",
    "utf8-mark-part": RECT + b"\xef\xbba.bmp\na.bmp\n",
    "ff-alone": RECT + b"\xffa.bmp\na.bmp\n",
    "utf8-names": RECT + "画像.bmp\na.bmp\n".encode(),
    "utf16": RECT + utf16("# Get-ChildItem\r\na.bmp\r\n\r\nb.bmp\r\n"),
    "utf16-no-last-lf": RECT + utf16("a.bmp\r\nb.bmp"),
    "utf16-odd": RECT + utf16("a.bmp\r\n") + b"x",
    "utf16-surrogate": RECT + utf16("a.bmp\r\n") + b"\x3d\xd8" + "b.bmp\r\n".encode("utf-16-le"),
    "utf16-pair": RECT + utf16("スクリーン😀.bmp\r\na.bmp\r\n"),
    "utf16-long": RECT + utf16("画" * 340 + ".bmp\na.bmp\n"),
    # Lines ended by a CR alone (an old Mac editor's), and CR then CR LF.
    "cr-lines": RECT + b"a.bmp\r#c\r\rb.bmp\r\r\nmissing.bmp\ra.bmp",
    "utf16-cr-lines": RECT + utf16("a.bmp\r#c\r\rb.bmp\r") + b"x",
    "utf16-comment-filled": RECT + utf16("#" + "画" * 341 + "c\na.bmp\n"),
}


def args(*texts):
    return b"\0".join(t.encode() if isinstance(t, str) else t for t in texts)


# The command lines of the end-to-end tables.
COMMAND_LINE_SEEDS = {
    "file": args("-f", "a.bmp", "2", "1", "5", "3"),
    "file-upper": args("-F", "b.bmp", "0", "0", "11", "9", "extra"),
    "list": args("-l", "list.txt", "2", "1", "5", "3"),
    "list-upper": args("-L", "list.txt", "", "", "", ""),
    "too-few": args("-f", "a.bmp", "1", "2", "3"),
    "bad-flag": args("-x", "a.bmp", "1", "2", "3", "4"),
    "bad-numbers": args("-f", "a.bmp", "1", "+2", "-3", "4.0"),
    "past-32-bits": args("-f", "a.bmp", "1", "2", "3", "2147483648"),
    "largest": args("-f", "a.bmp", "2147483647", "0", "0", "0"),
    "percent": args("-f", "a.bmp", "1", "2", "%s%n%d", "4"),
    "missing": args("-f", "missing.bmp", "1", "2", "3", "4"),
    "missing-list": args("-l", "missing.txt", "x", "2", "3", "4"),
    "long-name": args("-f", "a" * 1024, "1", "2", "3", "4"),
    "short": args("-f", "short.bmp", "0", "0", "8", "8"),
}

if __name__ == "__main__":
    for folder, seeds in (("crop", SEEDS), ("list", LIST_SEEDS),
                          ("command_line", COMMAND_LINE_SEEDS)):
        path = os.path.join(HERE, "seeds", folder)
        os.makedirs(path, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(path, name), "wb") as f:
                f.write(data)
