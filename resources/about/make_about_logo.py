#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the About box's logo, resources/about/logo.png (320 x 240, RGBA, transparent background).

A MIDI socket fed by two signal lines (the monitor's two inputs) over the name in dot-matrix letters.
Only the standard library is used; shapes are drawn at three times the size and averaged down for
smooth edges. Run it from anywhere: the PNG lands beside this script.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
W, H, S = 320, 240, 3  # picture size and supersampling factor

FONT = {
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
}


class Canvas:
    """RGBA canvas in logo coordinates, stored at S times the resolution."""

    def __init__(self):
        self.w, self.h = W * S, H * S
        self.px = [[(0, 0, 0, 0)] * self.w for _ in range(self.h)]

    def fill(self, x0, y0, x1, y1, inside, colour):
        """Paints every sample in the box (logo units) for which inside(x, y) holds.
        colour is an RGBA tuple or a function of (x, y) giving one."""
        for sy in range(max(0, int(y0 * S)), min(self.h, int(math.ceil(y1 * S)))):
            y = (sy + 0.5) / S
            row = self.px[sy]
            for sx in range(max(0, int(x0 * S)), min(self.w, int(math.ceil(x1 * S)))):
                x = (sx + 0.5) / S
                if inside(x, y):
                    row[sx] = colour(x, y) if callable(colour) else colour

    def disc(self, cx, cy, r, colour):
        self.fill(cx - r, cy - r, cx + r, cy + r, lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, colour)

    def ring(self, cx, cy, r0, r1, colour):
        def inside(x, y):
            d = (x - cx) ** 2 + (y - cy) ** 2
            return r0 * r0 <= d <= r1 * r1

        self.fill(cx - r1, cy - r1, cx + r1, cy + r1, inside, colour)

    def round_rect(self, x0, y0, x1, y1, r, colour):
        def inside(x, y):
            dx = max(x0 + r - x, 0, x - (x1 - r))
            dy = max(y0 + r - y, 0, y - (y1 - r))
            return dx * dx + dy * dy <= r * r

        self.fill(x0, y0, x1, y1, inside, colour)

    def stroke(self, points, width, colour):
        """A thick polyline: discs stamped along it at sample spacing."""
        r = width / 2.0
        for (xa, ya), (xb, yb) in zip(points, points[1:]):
            steps = max(1, int(math.hypot(xb - xa, yb - ya) * S))
            for i in range(steps + 1):
                t = i / steps
                self.disc(xa + (xb - xa) * t, ya + (yb - ya) * t, r, colour)

    def downsampled(self):
        out = []
        n = S * S
        for y in range(H):
            row = []
            for x in range(W):
                r = g = b = a = 0
                for sy in range(y * S, y * S + S):
                    for px in self.px[sy][x * S : x * S + S]:
                        r += px[0] * px[3]
                        g += px[1] * px[3]
                        b += px[2] * px[3]
                        a += px[3]
                if a:
                    row.append((r // a, g // a, b // a, a // n))
                else:
                    row.append((0, 0, 0, 0))
            out.append(row)
        return out


def mix(c0, c1, t):
    t = min(1.0, max(0.0, t))
    return tuple(int(round(a + (b - a) * t)) for a, b in zip(c0, c1))


def write_png(path, rows):
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def draw():
    c = Canvas()
    cx, cy = 160.0, 88.0

    # The two inputs: signal lines running in from both sides.
    def wave(x_from, x_to, phase, amplitude):
        pts = []
        n = 60
        for i in range(n + 1):
            x = x_from + (x_to - x_from) * i / n
            fade = min(1.0, abs(x - x_to) / 30.0)  # flattens as it meets the socket
            pts.append((x, cy + amplitude * fade * math.sin(x / 9.0 + phase)))
        return pts

    nm_colour = (40, 210, 230, 255)
    pc_colour = (240, 80, 200, 255)
    c.stroke(wave(6, 96, 0.0, 16), 4, nm_colour)
    c.stroke(wave(314, 224, 1.3, 16), 4, pc_colour)

    # The socket: metal rim, dark face, key notch and five gold pins.
    rim_light, rim_dark = (235, 235, 225, 255), (110, 110, 120, 255)
    c.ring(cx, cy, 58, 70, lambda x, y: mix(rim_light, rim_dark, (y - (cy - 70)) / 140.0))
    c.ring(cx, cy, 55, 58, (30, 30, 36, 255))
    c.disc(cx, cy, 55, lambda x, y: mix((55, 55, 70, 255), (18, 18, 24, 255), (y - (cy - 55)) / 110.0))
    c.round_rect(cx - 7, cy - 60, cx + 7, cy - 46, 2, (18, 18, 24, 255))
    gold_light, gold_dark = (255, 236, 140, 255), (190, 130, 20, 255)
    for angle in (180, 135, 90, 45, 0):  # a half circle below the centre, as on a MIDI socket
        a = math.radians(angle)
        px, py = cx + 34 * math.cos(a), cy + 34 * math.sin(a) - 8
        c.disc(px, py, 8, (10, 10, 14, 255))
        c.disc(px, py, 6, lambda x, y, py=py: mix(gold_light, gold_dark, (y - (py - 6)) / 12.0))

    # The name in dot-matrix letters with a shadow.
    text = "KORVANE"
    cell, gap = 6, 1
    advance = 6 * cell
    x0 = (W - (len(text) * advance - cell)) / 2.0
    y0 = 178.0
    top, bottom = (255, 246, 120, 255), (255, 150, 20, 255)
    for shadow in (True, False):
        for i, ch in enumerate(text):
            for row, bits in enumerate(FONT[ch]):
                for col, bit in enumerate(bits):
                    if bit != "1":
                        continue
                    x = x0 + i * advance + col * cell + (2 if shadow else 0)
                    y = y0 + row * cell + (2 if shadow else 0)
                    colour = (120, 30, 10, 255) if shadow else (
                        lambda xx, yy: mix(top, bottom, (yy - y0) / (7.0 * cell)))
                    c.round_rect(x + gap / 2, y + gap / 2, x + cell - gap / 2, y + cell - gap / 2, 1.5, colour)
    return c.downsampled()


if __name__ == "__main__":
    write_png(os.path.join(HERE, "logo.png"), draw())
