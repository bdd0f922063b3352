#!/usr/bin/env python3
"""Draws kavriapp's window icon: a detector of 4 x 4 pixels on a round badge.

Writes sidecar/forms/icons/Corvane_Logo_only2_transparent.png (64 x 64, RGBA,
transparent outside the badge) with the standard library only.
"""
import pathlib
import struct
import zlib

OUTPUT = (pathlib.Path(__file__).resolve().parents[2]
          / "sidecar/forms/icons/Corvane_Logo_only2_transparent.png")
SIZE = 64
SUPERSAMPLE = 4  # samples per pixel edge, for smooth edges

BADGE = (31, 58, 96)
PIXEL = (120, 200, 255)
GLOW = (255, 214, 102)


def colour_at(x, y):
    """Colour of one point of the picture (x, y in pixels), or None outside it."""
    cx = cy = SIZE / 2
    if (x - cx) ** 2 + (y - cy) ** 2 > 30 ** 2:
        return None
    grid, cell, gap = 4, 9, 2
    start = cx - (grid * cell + (grid - 1) * gap) / 2
    col, row = (x - start) // (cell + gap), (y - start) // (cell + gap)
    inside = (0 <= col < grid and 0 <= row < grid
              and (x - start) % (cell + gap) < cell and (y - start) % (cell + gap) < cell)
    if not inside:
        return BADGE
    return GLOW if (col, row) == (2, 1) else PIXEL


def render():
    rows = []
    n = SUPERSAMPLE
    for py in range(SIZE):
        row = bytearray([0])  # filter type: none
        for px in range(SIZE):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    c = colour_at(px + (sx + 0.5) / n, py + (sy + 0.5) / n)
                    if c:
                        acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]; acc[3] += 1
            covered = acc[3]
            if covered:
                row += bytes([acc[0] // covered, acc[1] // covered, acc[2] // covered,
                              255 * covered // (n * n)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png(raw):
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    OUTPUT.parent.mkdir(parents=True, exist_ok=True)
    OUTPUT.write_bytes(png(render()))
    print(f"wrote {OUTPUT}")
