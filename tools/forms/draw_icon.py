#!/usr/bin/env python3
"""Draws the programs' window icon: a detector array on a round badge.

Writes kavrictrl's Windows icon file with PNG images of 16, 32 and 48 pixels
(the name its form refers to ends in .ico) and kavriapp's 64-pixel PNG.
Python standard library only.

    tools/forms/draw_icon.py
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, '..', '..')
CONTROL_ICON = os.path.join(TOP, 'control', 'forms', 'icons',
                            'Corvane_logo_only2_transparent_Windows.ico')
SIDECAR_ICON = os.path.join(TOP, 'sidecar', 'forms', 'icons',
                            'Corvane_Logo_only2_transparent.png')

BADGE = (31, 78, 121)      # deep blue disc
RIM = (120, 170, 210)      # light rim
PIXEL = (235, 242, 248)    # detector pixels
HOT = (240, 140, 40)       # one lit pixel
SUBSAMPLES = 4


def shade(u, v):
    """Colour and coverage of a point in the unit square (0..1, 0..1)."""
    dx, dy = u - 0.5, v - 0.5
    r2 = dx * dx + dy * dy
    if r2 > 0.25:
        return None
    if r2 > 0.21:
        return RIM
    # A 4 x 4 array of square pixels, with gaps, inside the disc.
    lo, hi, n = 0.24, 0.76, 4
    if lo <= u < hi and lo <= v < hi:
        cell = (hi - lo) / n
        cu, cv = (u - lo) / cell, (v - lo) / cell
        if (cu % 1.0) < 0.78 and (cv % 1.0) < 0.78:
            return HOT if (int(cu), int(cv)) == (2, 1) else PIXEL
    return BADGE


def render(size):
    """RGBA rows of one image, anti-aliased by supersampling."""
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    c = shade((x + (sx + 0.5) / SUBSAMPLES) / size,
                              (y + (sy + 0.5) / SUBSAMPLES) / size)
                    if c:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits:
                row += bytes(a // hits for a in acc)
                row.append(255 * hits // (SUBSAMPLES * SUBSAMPLES))
            else:
                row += b'\0\0\0\0'
        rows.append(bytes(row))
    return rows


def png(size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))
    raw = b''.join(b'\0' + row for row in render(size))
    return (b'\x89PNG\r\n\x1a\n'
            + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9))
            + chunk(b'IEND', b''))


def ico(sizes):
    images = [png(s) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b''.join(images)


def main():
    with open(CONTROL_ICON, 'wb') as f:
        f.write(ico([16, 32, 48]))
    with open(SIDECAR_ICON, 'wb') as f:
        f.write(png(64))


if __name__ == '__main__':
    main()
