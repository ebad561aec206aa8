#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the program's desktop icons, hicolor/<N>x<N>/apps/org.korvane.Korvane.png, from the design
of the window icon (resources/korvane.png, drawn by make_kit_pictures.py): a shaded knob with a red
pointer and a lit yellow lamp. The shapes are drawn in the 32-unit space of that icon, sampled
several times per pixel for smooth edges at every size.

Only the standard library is used. Run it from anywhere: the PNGs land beside this script.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ICON_ID = "org.korvane.Korvane"
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
SAMPLES = 4  # per pixel and axis


def rgb(hexcode):
    return tuple(int(hexcode[i : i + 2], 16) for i in (0, 2, 4))


def clamp8(v):
    return max(0, min(255, int(round(v))))


def shade(c, k):
    """Lightens (k > 0) or darkens (k < 0) a colour, as the kit's pictures do."""
    if k >= 0:
        return tuple(v + (255 - v) * k for v in c)
    return tuple(v * (1 + k) for v in c)


KNOB = rgb("9C9CCB")
POINTER = (200, 0, 0)
LAMP_FRAME = rgb("3F3D05")
LAMP = rgb("E8E809")
CX = CY = 15.5  # the knob's centre
R = 14.5


def segment_distance(px, py, x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (x0 + t * dx), py - (y0 + t * dy))


def sample(x, y):
    """Colour (r, g, b) or None (transparent) at the point x, y of the 32-unit design."""
    # The lamp sits over the knob's lower right.
    if 23 <= x < 31 and 24 <= y < 28:
        return LAMP if (24 <= x < 30 and 25 <= y < 27) else LAMP_FRAME
    if segment_distance(x, y, CX, CY, 6.5, 25.5) <= 1.1:
        return POINTER
    dx, dy = x - CX, y - CY
    d = math.hypot(dx, dy)
    if d > R:
        return None
    # light from the upper left, a brighter or darker rim
    col = shade(KNOB, -(dx + dy) / (2 * R) * 0.75)
    if d / R > 0.86:
        col = shade(col, -0.25 if dx + dy > 0 else 0.15)
    return col


def render(size):
    scale = 32.0 / size
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = sample((px + (sx + 0.5) / SAMPLES) * scale, (py + (sy + 0.5) / SAMPLES) * scale)
                    if c is not None:
                        covered += 1
                        for i in range(3):
                            acc[i] += c[i]
            if covered:
                row.extend(clamp8(a / covered) for a in acc)
                row.append(clamp8(255.0 * covered / (SAMPLES * SAMPLES)))
            else:
                row.extend((0, 0, 0, 0))
        rows.append(bytes(row))
    return rows


def save_png(path, size, rows):
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    for size in SIZES:
        folder = os.path.join(HERE, "hicolor", "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        save_png(os.path.join(folder, ICON_ID + ".png"), size, render(size))


if __name__ == "__main__":
    main()
