"""Builds BMP files for the scripts that make test and benchmark pictures (the fuzzers'
seeds, the benchmark's batches), apart from the program's code: it knows the format only.
"""
import struct


def stride(width):
    """Bytes one stored row of a picture width pixels wide takes: 3 a pixel, padded to 4."""
    return (3 * width + 3) // 4 * 4


def padded(pixels, width, filler=b"\0"):
    """One stored row: the 3 * width pixel bytes, then filler up to the stride."""
    return pixels + filler * (stride(width) - 3 * width)


def bmp_file(width, height, rows, bits=24, compression=0, info_size=40, gap=0,
             top_down=False, header_fill=b"\xab"):
    """A BMP file: the 14-byte file header, an info header of info_size bytes (its bytes
    past the classic 40 and gap more before the rows filled with header_fill), then rows,
    the stored rows as bytes, bottom-up unless top_down, each already padded."""
    offset = 14 + info_size + gap
    head = b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", info_size, width, -height if top_down else height, 1,
                       bits, compression, len(rows), 2835, 2835, 0, 0)
    return head + info + header_fill * (info_size - 40 + gap) + rows
